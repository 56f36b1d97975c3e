#include "TextIndexStore.h"

#include <QMetaObject>

TextIndexStore::TextIndexStore(QString directory, bool allowFTS5)
    : m_directory(directory), m_database(std::make_unique<TextIndexDatabase>(std::move(directory), allowFTS5))
{
    m_thread.setObjectName(QStringLiteral("TextIndex"));
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

TextIndexStore::~TextIndexStore()
{
    // The last call closes the connection on its own thread; every call made
    // before it has run by then.
    post([db = m_database.get()] { db->close(); });
    QMetaObject::invokeMethod(m_context, [this] { m_thread.quit(); }, Qt::QueuedConnection);
    m_thread.wait();
    delete m_context;
}

void TextIndexStore::post(std::function<void()> task)
{
    QMetaObject::invokeMethod(m_context, std::move(task), Qt::QueuedConnection);
}
