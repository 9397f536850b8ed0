#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QWidget>

class TsuiTitleButton;

// The skinned frame: it stands in for the system's border and caption. It covers its window
// but for a strip as wide as its border at the left, right and bottom, paints that border
// and a "MacOS" title bar, and lets the user move the window by the title bar and resize it
// from any edge or corner. Controls placed on it keep their distances to the edges named
// in their "anchors" property ("left,top,right,bottom") when the window is resized, as far
// as that leaves every control reachable in a window narrower than the form:
// - a row of controls anchored to the left alone, side by side in the form, that no longer
//   fits between the edges is squeezed, each control down to its minimum size hint; the
//   window is never made narrower than the squeezed rows need;
// - a control anchored to the right alone follows the right edge only until it meets the
//   controls anchored to the left that it clears in the form. It stops there, at its gap to
//   them in the form, and the edge cuts it; once less than half of it would show, it is
//   hidden.
// The skin is one look whatever the desktop's colours: the frame gives its window a palette
// made from its body colour, so that what lies on it, native controls included (a text field,
// scroll bars), draws in the skin's light colours under a dark desktop palette too.
class TsuiForm : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor)
    Q_PROPERTY(int borderWidth READ borderWidth WRITE setBorderWidth)
    Q_PROPERTY(QColor titleColor READ titleColor WRITE setTitleColor)

public:
    static constexpr int TitleBarHeight = 22;
    static constexpr int TitlePieceWidth = 48;
    static constexpr int TitleButtonTop = 4;
    static constexpr int ResizeMargin = 5;

    explicit TsuiForm(QWidget *parent = nullptr);

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    int borderWidth() const { return m_borderWidth; }
    void setBorderWidth(int width);
    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor &color);

    // The title-bar buttons, in their order on the bar.
    enum class TitleButton { ControlBox, Close, Maximize, Minimize };
    TsuiTitleButton *titleButton(TitleButton which) const;

    // Which window edges a point (in window coordinates) would resize.
    Qt::Edges edgesAt(const QPoint &windowPos) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void applySkinPalette();
    void fitToWindow();
    void captureDesign();
    void applyAnchors();
    double squeezeLimit(const QList<QWidget *> &row) const;
    int narrowestWidth() const;
    void placeTitleButtons();
    void paintWindowBorder(QWidget *window);
    void updateSizeLimits();
    bool pressForWindow(const QPoint &windowPos, const QPoint &globalPos);
    bool dragTo(const QPoint &globalPos);
    void hoverAt(const QPoint &windowPos);
    void toggleMaximized();

    QString m_caption;
    QColor m_color{231, 231, 231};
    QColor m_borderColor{127, 127, 127};
    int m_borderWidth = 1;
    QColor m_titleColor{Qt::white};

    QList<TsuiTitleButton *> m_titleButtons;

    // Anchoring works from the geometry laid down in the form, taken before the first resize.
    bool m_designCaptured = false;
    QSize m_designSize;
    struct Placement
    {
        QRect rect;
        Qt::Edges anchors;
    };
    QHash<QWidget *, Placement> m_design;
    // Rows of controls anchored to the left alone, each from left to right.
    QList<QList<QWidget *>> m_rows;
    // Controls anchored to the right alone, with the controls anchored to the left beside them.
    QHash<QWidget *, QList<QWidget *>> m_stops;
    // What the layout hid for want of room, and shows again once there is.
    QSet<QWidget *> m_cutAway;

    // A move or resize done by hand where the platform cannot do it itself.
    enum class Drag { None, PendingMove, Move, Resize };
    Drag m_drag = Drag::None;
    Qt::Edges m_dragEdges;
    QPoint m_dragStart;
    QRect m_dragStartGeometry;
};

// One button of the skinned title bar, drawn from its pictures. It takes no focus: the
// window manager's keys do what these buttons do.
class TsuiTitleButton : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Size = 14;

    TsuiTitleButton(const QString &picture, QWidget *parent);
    void setPicture(const QString &picture);

    // Whether a click does anything, that is, whether anyone listens for it.
    bool acts() const;

public slots:
    // Does what a click does.
    void click();

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QString m_picture;
    bool m_down = false;
};
