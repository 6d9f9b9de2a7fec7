#pragma once

#include <QString>
#include <QWidget>

// One line of plain text that is cut with "…" where its place ends, for
// status lines whose texts (a poll's failure with its reason, ...) may be
// longer than a narrowed window leaves them. A cut text is shown whole as
// the label's tool tip; a text that fits has none.
//
// It asks the layout for the whole text's width, as a QLabel would, but can
// be squeezed to the "…" alone, so a long text never widens its window.
// text() is the whole text that was set, ShownText() what is drawn.
class TElidedLabel : public QWidget
{
    Q_OBJECT
public:
    explicit TElidedLabel(QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    void setText(const QString &text);
    QString ShownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The tool tip follows whether the text is cut at the present width.
    void UpdateToolTip();

    QString m_text;
};
