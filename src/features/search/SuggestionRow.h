#pragma once

#include "ui/widgets/ThemedWidget.h"

#include <QList>
#include <QString>
#include <QStringList>

class WrappingRow;
class QPushButton;

// A wrapping row of buttons drawn as chips, one per label in order, at most `maxWidth` wide,
// centred in what it is offered. Using a button reports its label. Labels are
// shown as they are: an ampersand is no shortcut mark, a line break a space.
class SuggestionRow : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int maxWidth = 520;
    static constexpr int topPadding = 6;

    explicit SuggestionRow(QWidget* parent = nullptr);

    QStringList labels() const { return m_labels; }
    // Replaces the buttons (nothing changes when the labels are the same).
    void setLabels(const QStringList& labels);
    const QList<QPushButton*>& buttons() const { return m_buttons; }
    // The button's text for a label.
    static QString buttonText(const QString& label);

signals:
    void chosen(const QString& label);

protected:
    void designChanged() override;

private:
    QWidget* m_row = nullptr;
    WrappingRow* m_layout = nullptr;
    QStringList m_labels;
    QList<QPushButton*> m_buttons;
};
