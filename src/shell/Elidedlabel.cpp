/*
 * Draws one line of text cut on the right with "…" to fit contentsRect, while keeping the whole
 * text. The tool tip is recomputed whenever the text, the size or the font changes, since each can
 * change whether the text is cut. sizeHint asks for the whole text's width, and minimumSizeHint
 * for the ellipsis alone.
 */
#include "shell/Elidedlabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QtMath>

namespace {

constexpr Qt::Alignment kAlignment = Qt::AlignLeft | Qt::AlignVCenter;

} // namespace

TElidedLabel::TElidedLabel(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void TElidedLabel::setText(const QString &text)
{
    // Setting the same text returns early, so no relayout or repaint is triggered.
    if (text == m_text)
        return;
    m_text = text;
    UpdateToolTip();
    updateGeometry();
    update();
}

QString TElidedLabel::ShownText() const
{
    return fontMetrics().elidedText(m_text, Qt::ElideRight, contentsRect().width());
}

QSize TElidedLabel::sizeHint() const
{
    // Rounded up: a width rounded down would cut the text it was asked for.
    const int width = qCeil(QFontMetricsF(font()).horizontalAdvance(m_text));
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), fontMetrics().height() + m.top() + m.bottom()};
}

QSize TElidedLabel::minimumSizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    const QMargins m = contentsMargins();
    // An empty text needs no width; any other text can shrink to the single U+2026 character, the
    // narrowest cut form.
    const int width = m_text.isEmpty() ? 0 : fm.horizontalAdvance(QChar(0x2026));
    return {width + m.left() + m.right(), fm.height() + m.top() + m.bottom()};
}

void TElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), kAlignment, palette(), isEnabled(), ShownText(),
                          foregroundRole());
}

void TElidedLabel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    UpdateToolTip();
}

void TElidedLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        UpdateToolTip();
        updateGeometry();
    }
}

void TElidedLabel::UpdateToolTip()
{
    // A shown text equal to the whole text means it fits, so the tool tip is cleared.
    setToolTip(ShownText() == m_text ? QString() : m_text);
}
