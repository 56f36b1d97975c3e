#include "AboutSettings.h"

#include "core/model/Brand.h"
#include "platform/workspace/Workspace.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/Labels.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kSpacing = 10;
constexpr int kIconSide = 72;

QLabel* textLabel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignHCenter);
    return l;
}

void makeSecondary(QLabel* l) { Labels::setForeground(l, Labels::Foreground::secondary); }
} // namespace

AboutSettings::AboutSettings(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(kSpacing);
    layout->addStretch(1);

    // The window icon: the installed one, else the copy built into the program.
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        auto* image = new QLabel(this);
        image->setPixmap(icon.pixmap(kIconSide, kIconSide));
        image->setAlignment(Qt::AlignHCenter);
        layout->addWidget(image);
    }

    auto* name = textLabel(QStringLiteral("Selvane"), this);
    QFont titleFont = TextStyles::font(TextStyle::title, font());
    titleFont.setBold(true);
    name->setFont(titleFont);
    layout->addWidget(name);

    auto* tagline = textLabel(QStringLiteral("Every file, beautifully found."), this);
    makeSecondary(tagline);
    layout->addWidget(tagline);

    m_version = textLabel(versionText(), this);
    m_version->setFont(TextStyles::font(TextStyle::caption, font()));
    makeSecondary(m_version);
    layout->addWidget(m_version);

    // The link's text and address are the build's own, never outside text.
    m_website = new QLabel(this);
    m_website->setTextFormat(Qt::RichText);
    setWebsiteText();
    m_website->setAlignment(Qt::AlignHCenter);
    m_website->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(m_website, &QLabel::linkActivated, this, &AboutSettings::openWebsite);
    layout->addWidget(m_website);

    m_linkFailure = textLabel(QString(), this);
    m_linkFailure->setWordWrap(true);
    m_linkFailure->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_linkFailure->setFont(TextStyles::font(TextStyle::caption, font()));
    m_linkFailure->hide();
    layout->addWidget(m_linkFailure);

    layout->addStretch(1);
}

QString AboutSettings::versionText() { return versionText(Brand::version(), Brand::build()); }

QString AboutSettings::versionText(const QString& version, const QString& build)
{
    // A build without a number of its own (Brand gives "0", or it was set
    // empty) shows the version alone, as Linux programs do.
    QString text = QStringLiteral("Version ") + version;
    if (!build.isEmpty() && build != QLatin1String("0"))
        text += QStringLiteral(" (") + build + QLatin1Char(')');
    return text;
}

void AboutSettings::openWebsite()
{
    const QUrl site = Brand::website();
    Workspace::desktop().openLink(site, this, [this, site](bool opened) {
        m_linkFailure->setText(opened ? QString()
                                      : QStringLiteral("Couldn\u2019t open the website: no web browser is installed. "
                                                       "Its address is ")
                                       + site.toString());
        m_linkFailure->setVisible(!opened);
    });
}

void AboutSettings::setWebsiteText()
{
    // A link takes the palette's link colour when its text is set (a text
    // set again unchanged is not read again).
    m_website->clear();
    m_website->setText(QStringLiteral("<a href=\"%1\">Website</a>").arg(Brand::website().toString().toHtmlEscaped()));
}

void AboutSettings::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::PaletteChange && m_website)
        setWebsiteText();
}
