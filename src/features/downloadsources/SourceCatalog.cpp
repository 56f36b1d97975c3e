/*
 * Holds the table of known download sources and turns hosts, agent names and search keys into its
 * rows. The lookups scan the rows in order and take the first match, or go through byID when the
 * key is an id. searchPatterns and displayName try the exact id first and then a host beginning
 * with the key. Tables are function-local statics, initialised once even when threads race, so
 * pointers and references into them stay valid while the program runs.
 */
#include "SourceCatalog.h"

#include "core/search/SearchFilter.h"

namespace {

// Fields follow KnownSource: id, name, symbol, tint, hosts, aliases, agents. Narrow rows must stay
// above the broad ones that also cover their hosts: docs.google.com belongs to gdrive, but would
// match google.com if the google row came first; developer.apple.com stands to apple in the same
// way. Host entries must be lower case, since matchHost lowers only the host it is given. Rows
// without hosts are found only by agent or id.
QList<KnownSource> makeRows()
{
    // clang-format off
    return {
        {"gmail", "Gmail", "envelope.fill", {0.86, 0.27, 0.22},
         {"mail.google.com", "gmail.com", "mail-attachment.googleusercontent.com"},
         {"gmail", "google mail"}, {}},
        {"gdrive", "Google Drive", "externaldrive.fill.badge.icloud", {0.13, 0.59, 0.33},
         {"drive.google.com", "drive.usercontent.google.com", "docs.google.com", "*-docs.googleusercontent.com"},
         {"google drive", "gdrive", "google docs"}, {}},
        {"slack", "Slack", "number.square.fill", {0.29, 0.08, 0.3},
         {"slack.com", "slack-edge.com", "slack-files.com", "slack-redir.net"},
         {"slack"}, {"Slack"}},
        {"discord", "Discord", "gamecontroller.fill", {0.35, 0.4, 0.95},
         {"discord.com", "discordapp.com", "cdn.discordapp.com", "discord.gg", "media.discordapp.net"},
         {"discord"}, {"Discord"}},
        {"whatsapp", "WhatsApp", "phone.bubble.fill", {0.15, 0.68, 0.38},
         {"whatsapp.com", "whatsapp.net"},
         {"whatsapp", "whats app"}, {"WhatsApp"}},
        {"telegram", "Telegram", "paperplane.fill", {0.16, 0.63, 0.88},
         {"telegram.org", "t.me", "telegram.me", "telegra.ph", "cdn-telegram.org", "telesco.pe"},
         {"telegram"}, {"Telegram"}},
        {"chatgpt", "ChatGPT", "bubble.left.and.text.bubble.right.fill", {0.06, 0.64, 0.5},
         {"chatgpt.com", "chat.openai.com", "openai.com", "oaiusercontent.com", "oaistatic.com"},
         {"chatgpt", "chat gpt", "openai", "open ai"}, {"ChatGPT"}},
        {"claude", "Claude", "sparkle", {0.85, 0.47, 0.34},
         {"claude.ai", "claude.com", "anthropic.com", "claudeusercontent.com"},
         {"claude", "anthropic"}, {"Claude"}},
        {"github", "GitHub", "chevron.left.forwardslash.chevron.right", {0.2, 0.22, 0.25},
         {"github.com", "githubusercontent.com", "github.io", "githubassets.com", "ghcr.io"},
         {"github", "git hub"}, {}},
        {"figma", "Figma", "paintpalette.fill", {0.64, 0.35, 0.98},
         {"figma.com", "figmausercontent.com"},
         {"figma"}, {"Figma"}},
        {"notion", "Notion", "doc.text.fill", {0.15, 0.15, 0.15},
         {"notion.so", "notion.site", "notion.com", "notion-static.com", "notionusercontent.com"},
         {"notion"}, {"Notion"}},
        {"dropbox", "Dropbox", "shippingbox.fill", {0.0, 0.38, 1.0},
         {"dropbox.com", "dropboxusercontent.com", "db.tt"},
         {"dropbox"}, {"Dropbox"}},
        {"wetransfer", "WeTransfer", "arrow.left.arrow.right.circle.fill", {0.25, 0.39, 0.9},
         {"wetransfer.com", "we.tl", "wetransfer.net"},
         {"wetransfer", "we transfer"}, {}},
        {"icloud", "iCloud", "icloud.fill", {0.27, 0.62, 0.96},
         {"icloud.com", "icloud-content.com", "icloud.com.cn"},
         {"icloud"}, {}},
        {"appledev", "Apple Developer", "hammer.fill", {0.4, 0.42, 0.46},
         {"developer.apple.com", "download.developer.apple.com", "devimages-cdn.apple.com", "developer.apple.com.cn"},
         {"apple developer", "developer.apple.com"}, {}},
        {"microsoft", "Microsoft / OneDrive", "square.grid.2x2.fill", {0.0, 0.47, 0.84},
         {"onedrive.live.com", "onedrive.com", "1drv.ms", "1drv.com", "sharepoint.com", "live.com", "office.com",
          "microsoft.com", "officeapps.live.com", "teams.microsoft.com"},
         {"onedrive", "one drive", "microsoft", "sharepoint"}, {"Microsoft Teams", "Microsoft Outlook"}},
        {"airdrop", "AirDrop", "airplayaudio", {0.16, 0.55, 0.95}, {}, {}, {"sharingd", "AirDrop"}},
        {"mail", "Mail", "envelope.badge.fill", {0.2, 0.5, 0.95}, {}, {}, {"Mail"}},
        {"messages", "Messages", "message.fill", {0.2, 0.78, 0.35}, {}, {}, {"Messages"}},
        {"mozilla", "Mozilla", "flame.fill", {0.95, 0.45, 0.1},
         {"mozilla.org", "mozilla.net", "firefox.com"}, {}, {}},
        {"google", "Google", "g.circle.fill", {0.26, 0.52, 0.96},
         {"google.com", "googleusercontent.com", "googleapis.com", "gstatic.com", "dl.google.com"}, {}, {}},
        {"apple", "Apple", "apple.logo", {0.45, 0.45, 0.48},
         {"apple.com", "cdn-apple.com", "mzstatic.com"}, {}, {}},
    };
    // clang-format on
}

// Every row of the catalogue followed by the fallback, by id; the first row
// with an id keeps it.
const QHash<QString, KnownSource>& byID()
{
    // Building the table calls all() and other(), so neither of them may use byID.
    static const QHash<QString, KnownSource> table = [] {
        QHash<QString, KnownSource> t;
        for (const KnownSource& s : SourceCatalog::all())
            if (!t.contains(s.id))
                t.insert(s.id, s);
        if (!t.contains(SourceCatalog::other().id))
            t.insert(SourceCatalog::other().id, SourceCatalog::other());
        return t;
    }();
    return table;
}

// The first known source with a host entry equal to the token or beginning
// with the token and a dot.
const KnownSource* sourceWithHostPrefix(const QString& token)
{
    // The dot makes the token a complete first label: "docs" finds docs.google.com and so gdrive,
    // while "git" does not find github.com. An empty token finds nothing.
    const QString dotted = token + QLatin1Char('.');
    for (const KnownSource& s : SourceCatalog::all())
        for (const QString& h : s.hosts)
            if (h == token || h.startsWith(dotted))
                return &s;
    return nullptr;
}

} // namespace

const QList<KnownSource>& SourceCatalog::all()
{
    static const QList<KnownSource> rows = makeRows();
    return rows;
}

const KnownSource& SourceCatalog::other()
{
    // Kept out of all(), so matchHost and matchAgent do not return it; byID adds it for lookups by
    // id.
    static const KnownSource row{"other", "Other", "questionmark.circle.fill", {0.55, 0.55, 0.58}, {}, {}, {}};
    return row;
}

const QHash<QString, QString>& SourceCatalog::tokenNames()
{
    // displayName compares these with the whole key: "box.com" gives Box, but "app.box.com" is not
    // split and misses here.
    static const QHash<QString, QString> names{
        {"teams", "Microsoft Teams"}, {"zoom", "Zoom"},         {"twimg", "X (Twitter)"}, {"youtube", "YouTube"},
        {"redd", "Reddit"},           {"linkedin", "LinkedIn"}, {"fbcdn", "Facebook"},    {"cdninstagram", "Instagram"},
        {"outlook", "Outlook"},       {"box.com", "Box"},       {"onedrive", "OneDrive"}, {"sharepoint", "SharePoint"},
        {"canva", "Canva"},           {"unsplash", "Unsplash"}, {"amazon", "Amazon"},
    };
    return names;
}

QHash<QString, QString> SourceCatalog::parserAliases()
{
    QHash<QString, QString> map;
    for (const KnownSource& s : all()) {
        // An alias leads to an id that searchPatterns widens to hosts; without hosts only the bare
        // id would be left to search for.
        if (s.hosts.isEmpty())
            continue;
        for (const QString& alias : s.aliases)
            map.insert(alias, s.id);
    }
    return map;
}

// A parent domain counts only at a label boundary: files.slack.com ends with slack.com and has a
// dot before it, so it is Slack; notslack.com has a "t" there and is not. An empty host matches
// nothing.
std::optional<KnownSource> SourceCatalog::matchHost(const QString& host)
{
    const QString h = host.toLower();
    for (const KnownSource& s : all()) {
        for (const QString& entry : s.hosts) {
            if (entry.startsWith(QLatin1Char('*'))) {
                // No boundary is asked for here: doc-08-docs.googleusercontent.com ends with
                // "-docs.googleusercontent.com" and is gdrive, before the google row can claim it.
                if (h.endsWith(QStringView(entry).mid(1)))
                    return s;
            } else if (h == entry
                       || (h.endsWith(entry) && h.size() > entry.size()
                           && h.at(h.size() - entry.size() - 1) == QLatin1Char('.'))) {
                return s;
            }
        }
    }
    return std::nullopt;
}

std::optional<KnownSource> SourceCatalog::matchAgent(const QString& agent)
{
    for (const KnownSource& s : all())
        for (const QString& a : s.agents)
            if (a.compare(agent, Qt::CaseInsensitive) == 0)
                return s;
    return std::nullopt;
}

QString SourceCatalog::registrableDomain(const QString& host)
{
    QString h = host.toLower();
    if (h.startsWith(QLatin1String("www.")))
        h.remove(0, 4);
    const QStringList labels = h.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // Two labels or fewer are already as short as the result gets.
    if (labels.size() < 3)
        return h;
    static const QStringList secondLevel{"co", "com", "org", "net", "ac", "gov", "edu", "ne", "or"};
    const bool countryCode = labels.last().size() == 2 && secondLevel.contains(labels.at(labels.size() - 2));
    return labels.mid(labels.size() - (countryCode ? 3 : 2)).join(QLatin1Char('.'));
}

QStringList SourceCatalog::searchPatterns(const QString& token)
{
    const QString key = token.toLower();
    // The key comes first and stays even when no row is found, so a token outside the catalogue
    // still searches for itself.
    QStringList out{key};
    const KnownSource* row = nullptr;
    // The id goes before the host prefix: "mail" is the Mail row, although mail.google.com begins
    // with it.
    const auto it = byID().constFind(key);
    if (it != byID().cend())
        row = &*it;
    else
        row = sourceWithHostPrefix(key);
    if (!row)
        return out;
    for (const QString& entry : row->hosts) {
        // The star is only a marker in the table, so the pattern is the text after it.
        const QString pattern = entry.startsWith(QLatin1Char('*')) ? entry.mid(1) : entry;
        // A key that is itself a host, such as slack.com, is already in the list.
        if (pattern != key)
            out.append(pattern);
    }
    return out;
}

QString SourceCatalog::displayName(const QString& token)
{
    // Only the lookups use the trimmed, lower-cased key; the fallback returns the token untouched.
    const QString key = SearchFilter::trimmedText(token.toLower());
    // These names must go first: "onedrive" is OneDrive here, while the host prefix search below
    // would find onedrive.live.com and answer "Microsoft / OneDrive".
    if (const auto name = tokenNames().constFind(key); name != tokenNames().cend())
        return *name;
    if (const auto row = byID().constFind(key); row != byID().cend())
        return row->name;
    if (const KnownSource* row = sourceWithHostPrefix(key))
        return row->name;
    // Reached by subdomains such as files.slack.com, which gives Slack. Every host entry contains
    // a dot, so a key without one could not match.
    if (key.contains(QLatin1Char('.'))) {
        if (const auto row = matchHost(key))
            return row->name;
    }
    return token;
}

QColor SourceCatalog::tint(const QString& id)
{
    // The id is compared as given, in lower case like the table. "other" has a row and its own
    // grey; the grey below is for ids without one.
    const auto row = byID().constFind(id);
    if (row == byID().cend())
        return QColor::fromRgbF(0.5f, 0.53f, 0.58f);
    return QColor::fromRgbF(float(row->rgb.red), float(row->rgb.green), float(row->rgb.blue));
}
