#pragma once

#include <QLabel>
#include <QList>
#include <QString>
#include <QTextOption>

class QFont;

// Plain text on as many lines as its width needs, up to a number of lines:
// broken as the wrap mode says, and inside a word (a name or a URL without
// spaces) that is wider than a line, never cut off at the edge. When the
// lines run out, the last one loses its middle to an ellipsis and the
// tooltip holds the whole text. It is as high as Qt draws its lines, so no
// descender (the foot of a "g", an underscore) is cut. Line breaks in the
// text show as spaces. It asks for no width of its own: it takes what its
// column gives.
//
// Selected text is copied as it is in the whole text, without the breaks
// the label put in.
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    // `maxLines` 0: as many lines as the text needs.
    WrappingLabel(const QString& text, int maxLines, QTextOption::WrapMode mode, QWidget* parent = nullptr);

    QString fullText() const { return m_fullText; }
    void setFullText(const QString& text);
    // Whether the label shows less than its whole text.
    bool isCut() const { return m_fit.cut; }
    // The selection, as it is in the whole text.
    QString selectedFullText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // The lines `text` shows as in `width` pixels of `font`, joined by line
    // breaks.
    static QString fitted(const QString& text, const QFont& font, int width, int maxLines, QTextOption::WrapMode mode);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    // The shown lines, each a piece of the whole text: where it starts in
    // the shown text and in the whole text, and how long it is in each (a
    // line cut in its middle is shorter than its piece).
    struct Line {
        qsizetype shownStart = 0;
        qsizetype fullStart = 0;
        qsizetype shownLength = 0;
        qsizetype fullLength = 0;
    };
    struct Fit {
        QString shown;
        QList<Line> lines;
        bool cut = false;
    };
    static Fit fit(const QString& line, const QFont& font, int width, int maxLines, QTextOption::WrapMode mode);
    // Where a place in the shown text is in the whole text.
    qsizetype fullOffset(qsizetype shown) const;
    // How high the lines of `shown` are drawn, margins included.
    int heightOf(const QString& shown) const;
    int room(int width) const;
    void refit();

    QString m_fullText;
    int m_maxLines;
    QTextOption::WrapMode m_mode;
    Fit m_fit;
};
