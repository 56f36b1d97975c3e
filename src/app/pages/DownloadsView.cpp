/*
 * Shows the store's downloads under a header with their count and total size. refresh() copies the
 * listing into both the header and the browser, at the end of the constructor and on each
 * downloadsChanged; there is no loading state here.
 */
#include "DownloadsView.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/model/Fmt.h"
#include "ui/browser/FileBrowserView.h"
#include "ui/theme/DesignColors.h"
#include "ui/widgets/CollectionHeader.h"

#include <QFrame>
#include <QVBoxLayout>

DownloadsView::DownloadsView(LibraryStore& store, AppState& state, QWidget* parent) : QWidget(parent), m_store(store)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new CollectionHeader(QStringLiteral("Downloads"), QStringLiteral("arrow.down.circle"),
                                    DesignColors::named(DesignColors::Named::blue), QString(), this);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    m_browser = new FileBrowserView(state.browser(), {}, QStringLiteral("Downloads is empty"),
                                    QStringLiteral("arrow.down.circle"), QString(), true, this);
    column->addWidget(m_header);
    column->addWidget(divider);
    column->addWidget(m_browser, 1);

    connect(&m_store, &LibraryStore::downloadsChanged, this, &DownloadsView::refresh);
    // The signal tells only of later changes, so the present listing is drawn here.
    refresh();
}

QString DownloadsView::summary(const QList<FileItem>& downloads)
{
    // 64 bits wide, since folders easily pass the 32-bit limit: three files of 1 GiB make
    // 3221225472 bytes, above 2147483647. An empty list gives 0 items and 0 bytes.
    qint64 bytes = 0;
    for (const FileItem& item : downloads)
        bytes += item.size;
    const qsizetype n = downloads.size();
    return Fmt::countAndSize(n, QStringLiteral("item"), bytes);
}

void DownloadsView::refresh()
{
    m_header->setSubtitle(summary(m_store.downloads()));
    m_browser->setItems(m_store.downloads());
}
