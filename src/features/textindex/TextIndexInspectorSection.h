#pragma once

#include "ui/feature/InspectorSection.h"
#include "ui/widgets/RestyleGuard.h"

#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class OCRTextIndex;
class ProgressSpinner;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// The inspector's block of the text recognised in one file (an image or a
// PDF): the stored text with "Show More" and "Copy Text", "No text found." for
// a file read without text, "Recognize Text" for a file not read yet, and for
// images "Select Text in Image…", which opens the Live Text sheet. Other
// files get no section. What it shows always belongs to the file shown: a
// load or recognition finished for another file is dropped.
class TextIndexInspectorSection : public InspectorSection {
    Q_OBJECT
public:
    // Texts longer than this (in characters) get "Show More".
    static constexpr int collapsedCharacters = 240;
    static constexpr int collapsedLines = 6;

    explicit TextIndexInspectorSection(OCRTextIndex& index, QWidget* parent = nullptr);

    void setItem(const std::optional<FileItem>& item) override;

    // What is on show (tests).
    const std::optional<FileItem>& item() const { return m_item; }
    QString title() const;
    const std::optional<QString>& text() const { return m_text; }
    bool isIndexed() const { return m_indexed; }
    bool isWorking() const;
    bool isExpanded() const { return m_expanded; }
    QLabel* textLabel() const { return m_textLabel; }
    QLabel* noTextLabel() const { return m_noText; }
    QPushButton* recognizeButton() const { return m_recognize; }
    QPushButton* moreButton() const { return m_more; }
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* liveTextButton() const { return m_liveText; }

    // Opens the Live Text sheet for the file; replaceable (tests).
    std::function<void(const FileItem& item, QWidget* parent)> showLiveText;

signals:
    // The shown state changed (a load or a recognition finished).
    void shown();

protected:
    void changeEvent(QEvent* e) override;

private:
    void applyStyle();
    void load();
    void recognize();
    void copyText();
    void showState();

    OCRTextIndex& m_index;
    std::optional<FileItem> m_item;
    std::optional<QString> m_text;
    bool m_indexed = false;
    bool m_expanded = false;
    // The paths being recognised from this section.
    QSet<QString> m_recognizing;
    quint64 m_loadGeneration = 0;
    RestyleGuard m_restyle;

    QFrame* m_divider = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    ProgressSpinner* m_spinner = nullptr;
    QLabel* m_textLabel = nullptr;
    QWidget* m_links = nullptr;
    QPushButton* m_more = nullptr;
    QPushButton* m_copy = nullptr;
    QLabel* m_noText = nullptr;
    QPushButton* m_recognize = nullptr;
    QPushButton* m_liveText = nullptr;
};
