#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

class IntentsFeature;

// KRunner's D-Bus runner (org.kde.krunner1) at `objectPath` of the
// application's bus name: a query becomes one find-files request, each match
// is a file (its path as id), running a match opens the file or, for the
// "reveal" action, shows it in the file manager. Registered with KRunner by
// the installed runner file.
class KRunnerProvider : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.krunner1")
public:
    static inline const char* const objectPath = "/com/mirovant/selvane/KRunner";
    static constexpr int kResultLimit = 20;

    // One match: id, text, icon name, category relevance, relevance, properties.
    struct RunnerMatch {
        QString id;
        QString text;
        QString iconName;
        int type = 0;
        double relevance = 0;
        QVariantMap properties;
    };
    // An action offered on the matches: id, text, icon name.
    struct RunnerAction {
        QString id;
        QString text;
        QString iconName;
    };

    // `intents` (the feature that answers the requests) must outlive the object.
    explicit KRunnerProvider(IntentsFeature& intents, QObject* parent = nullptr);
    ~KRunnerProvider() override;
    bool exportOn(const QDBusConnection& bus);

public slots:
    Q_SCRIPTABLE QList<KRunnerProvider::RunnerAction> Actions();
    Q_SCRIPTABLE QList<KRunnerProvider::RunnerMatch> Match(const QString& query, const QDBusMessage& message);
    Q_SCRIPTABLE void Run(const QString& matchId, const QString& actionId);

private:
    IntentsFeature& m_intents;
    std::optional<QDBusConnection> m_bus;
};

QDBusArgument& operator<<(QDBusArgument& a, const KRunnerProvider::RunnerMatch& m);
const QDBusArgument& operator>>(const QDBusArgument& a, KRunnerProvider::RunnerMatch& m);
QDBusArgument& operator<<(QDBusArgument& a, const KRunnerProvider::RunnerAction& m);
const QDBusArgument& operator>>(const QDBusArgument& a, KRunnerProvider::RunnerAction& m);

Q_DECLARE_METATYPE(KRunnerProvider::RunnerMatch)
Q_DECLARE_METATYPE(KRunnerProvider::RunnerAction)
