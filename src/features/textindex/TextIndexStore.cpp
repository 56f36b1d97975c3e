#include "TextIndexStore.h"

#include <QMetaObject>

TextIndexStore::TextIndexStore(QString directory, bool allowFTS5)
    : m_directory(directory), m_database(std::make_unique<TextIndexDatabase>(std::move(directory), allowFTS5))
{
    m_thread.setObjectName(QStringLiteral("text-index"));
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

TextIndexStore::~TextIndexStore()
{
    close();
    delete m_context;
}

void TextIndexStore::close()
{
    if (m_closed)
        return;
    // The last call closes the connection on its own thread; every call made
    // before it has run by then.
    post([this] {
        m_database->close();
        m_thread.quit();
    });
    m_closed = true;
    m_thread.wait();
}

bool TextIndexStore::post(std::function<void()> task)
{
    if (m_closed)
        return false;
    return QMetaObject::invokeMethod(m_context, std::move(task), Qt::QueuedConnection);
}
