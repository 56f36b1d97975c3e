/*
 * Builds the dialog around a LiveTextImageView and restyles it when the theme changes. The
 * constructor creates the widgets, styles them and only then hands the item's URL to the view,
 * which does the loading itself. Later change events go through m_restyle, which is given
 * applyStyle to run. present() adds ownership and modality to the constructor and returns without
 * waiting for the dialog to close.
 */
#include "LiveTextSheet.h"

#include "core/model/Fmt.h"
#include "features/textindex/LiveTextImageView.h"
#include "platform/recognition/IsolatedRecognizer.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/ElidingLabel.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/PlainText.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

LiveTextSheet::LiveTextSheet(const FileItem& item, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(PlainText::windowTitle(Fmt::shownName(item.name)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 12, 12, 12);
    bar->setSpacing(12);
    // The name loses its middle and the hint its end when the bar is narrow
    // (both whole in their tooltips); neither runs into "Done".
    m_name = new ElidingLabel(Fmt::shownName(item.name), Qt::ElideMiddle, this);
    m_hint = new ElidingLabel(QStringLiteral("Drag across text to select it, then Ctrl+C."), Qt::ElideRight, this);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setDefault(true);
    m_done->setAutoDefault(true);
    // Spare width is shared 2 to 1 between name and hint; the button has no stretch and keeps its
    // own width.
    bar->addWidget(m_name, 2);
    bar->addWidget(m_hint, 1);
    bar->addWidget(m_done);
    layout->addLayout(bar);

    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Plain);
    layout->addWidget(m_divider);

    m_view = new LiveTextImageView(this);
    m_view->setMinimumSize(640, 420);
    auto* holder = new QVBoxLayout;
    holder->setContentsMargins(8, 8, 8, 8);
    holder->addWidget(m_view, 1);
    layout->addLayout(holder, 1);
    // Of the width of 916, the holder's margins of 8 on either side leave 900 for the view.
    resize(900 + 16, 640 + 16 + 60);

    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    // Needs the name, hint and divider to exist already, since it uses all three without a null
    // check.
    applyStyle();
    m_view->setUrl(item.url());
}

void LiveTextSheet::applyStyle()
{
    QFont headline = TextStyles::font(TextStyle::headline);
    m_name->setFont(headline);
    m_hint->setFont(TextStyles::font(TextStyle::caption));
    Labels::setForeground(m_hint, DesignColors::secondary(palette()));
    Labels::setForeground(m_divider, DesignColors::separator(palette()));
}

void LiveTextSheet::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    m_restyle.changed(e, [this] { applyStyle(); });
}

LiveTextSheet* LiveTextSheet::present(const FileItem& item, QWidget* parent)
{
    // Window modality blocks the window the sheet belongs to, so the parent's top-level window is
    // taken, not the widget itself. The sheet deletes itself on closing: a caller that keeps the
    // returned pointer longer needs a QPointer.
    auto* sheet = new LiveTextSheet(item, parent ? parent->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    return sheet;
}

bool LiveTextSheet::isSupported() { return IsolatedRecognizer::shared().isAvailable(); }
