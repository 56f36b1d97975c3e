#pragma once

#include "features/textindex/TextHit.h"
#include "platform/concurrency/BackgroundWork.h"
#include "ui/widgets/RestyleGuard.h"

#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>

class AppState;
class OCRTextIndex;
class QHBoxLayout;
class QLabel;
class QScrollArea;

// The "Found in text" strip on the search page: the files whose recognised
// text matches the search filter's text, each as a small card with its
// thumbnail, name and a snippet with the matched words in bold. It asks the
// index itself, 0.15 s after the text last changed, drops hits whose files are
// gone, and draws nothing while it has no hits.
class TextMatchesStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int hitLimit = 40;
    static constexpr std::chrono::milliseconds debounce{150};

    TextMatchesStrip(OCRTextIndex& index, AppState& appState, QWidget* parent = nullptr);

    // Queries for this text (the search filter's text follows automatically).
    void setText(const QString& text);
    const QString& text() const { return m_text; }
    const QList<TextHit>& hits() const { return m_hits; }
    QString headerText() const;
    // The cards on show, in order.
    QList<QWidget*> cards() const;

    // One stretch of a snippet as shown: the matched words bold.
    struct Run {
        QString text;
        bool bold = false;
        bool operator==(const Run&) const = default;
    };
    // A snippet's runs: the text between "«" and the next "»" bold, the rest
    // plain, the markers themselves dropped (an unmatched "»" stays, an
    // unmatched "«" goes). The runs are drawn as plain text, never markup.
    static QList<Run> highlighted(const QString& snippet);

signals:
    // The hits on show changed.
    void hitsChanged();

protected:
    void changeEvent(QEvent* e) override;

private:
    void applyStyle();
    void fitRow();
    void query();
    void show(const QList<TextHit>& hits);
    QWidget* card(const TextHit& hit);
    void paintSelection();

    OCRTextIndex& m_index;
    AppState& m_appState;
    QString m_text;
    QList<TextHit> m_hits;
    QTimer m_debounce;
    quint64 m_generation = 0;

    QLabel* m_icon = nullptr;
    QLabel* m_header = nullptr;
    RestyleGuard m_restyle;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_row = nullptr;
    QHBoxLayout* m_rowLayout = nullptr;
    Background::WorkGroup m_work; // declared last: it goes first
};
