#pragma once

#include "platform/recognition/TextRecognizer.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QUrl>
#include <QWidget>

#include <memory>

class ProcessCancellation;

// One image shown large, scaled to fit, with its recognised words laid over
// it: a drag across the picture selects the words it touches, Ctrl+C copies
// them. The image is decoded (at most 4096 pixels on its longer side) and its
// words recognised in the decoding helper; a load for another URL replaces the
// running one, and nothing of a superseded or closed load reaches the view.
class LiveTextImageView : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumSide = 4096;

    explicit LiveTextImageView(QWidget* parent = nullptr);
    ~LiveTextImageView() override;

    const QUrl& url() const { return loadedURL; }
    // Starts loading, unless the URL is the one loaded last.
    void setUrl(const QUrl& url);

    const QImage& image() const { return m_image; }
    const QList<TextRecognizer::Word>& words() const { return m_words; }
    // Replaces the picture and its words (the analysis result) directly.
    void setContent(const QImage& image, const QList<TextRecognizer::Word>& words);
    // Selects the words whose boxes meet the rectangle spanned by two points
    // of the picture; the selected text in reading order.
    void selectBetween(QPointF from, QPointF to);
    QString selectedText() const;
    void copySelection() const;

signals:
    void loaded();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    QSize sizeHint() const override;

private:
    QRectF imageRect() const;
    QPointF toImage(QPointF widgetPoint) const;
    void cancel();

    QUrl loadedURL;
    QImage m_image;
    QList<TextRecognizer::Word> m_words;
    QList<bool> m_selected;
    QPointF m_dragStart;
    quint64 m_generation = 0;
    std::shared_ptr<ProcessCancellation> m_cancel;
};
