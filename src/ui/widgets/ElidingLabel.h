#pragma once

#include <QLabel>
#include <QString>

// One line of plain text that asks for room for all of it and, given less,
// ends in an ellipsis and shows the whole text in its tooltip. Line breaks in
// the text show as spaces.
class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidingLabel(QWidget* parent = nullptr);

    QString fullText() const { return m_fullText; }
    void setFullText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The text on one line: line and paragraph breaks become spaces.
    static QString oneLine(const QString& text);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void elide();

    QString m_fullText;
};
