#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>

class QFontMetrics;

// One line of plain text that asks for room for all of it and, given less,
// shows the first of its shorter forms that fits (a date without its time)
// or else ends in an ellipsis (or loses its middle, for a name or a path
// whose start and end both tell), with the whole text in its tooltip. Line
// breaks in the text show as spaces. Its line box is a whole line of its font,
// so that no descender is cut.
class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidingLabel(QWidget* parent = nullptr);
    // Made with its text and where a cut goes.
    ElidingLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent);

    QString fullText() const { return m_fullText; }
    // The text, and shorter forms of it to show in turn before an ellipsis.
    void setFullText(const QString& text, const QStringList& shorter = {});
    // Where the ellipsis goes: at the end (the default) or in the middle.
    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return m_mode; }
    // Whether the label shows less than its whole text.
    bool isCut() const { return text() != m_fullText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The text on one line: line and paragraph breaks become spaces.
    static QString oneLine(const QString& text);
    // What `text` shows as in `width` pixels of `metrics`: whole, else the
    // first shorter form that fits, else cut at `mode` with an ellipsis.
    static QString fitted(const QString& text, const QFontMetrics& metrics, int width,
                          Qt::TextElideMode mode = Qt::ElideRight, const QStringList& shorter = {});

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void elide();

    QString m_fullText;
    QStringList m_shorter;
    Qt::TextElideMode m_mode = Qt::ElideRight;
};
