#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

class QFormLayout;
class QGroupBox;
class QLabel;
class QVBoxLayout;

namespace tallowpin::SettingsForm {

// A section of a grouped form: a box with its title (none when empty) holding a form layout.
QGroupBox* section(const QString& title, QFormLayout*& form, QWidget* parent = nullptr);
// A page of sections one under the other, scrolling when taller than the window.
QWidget* page(QWidget* owner, QVBoxLayout*& column);
// A note under the controls of a section: caption size, secondary colour, wrapping.
QLabel* note(const QString& text, QWidget* parent = nullptr);
// The caption font (11 points).
QFont captionFont();
// A plain text label (outside text is never read as markup).
QLabel* label(const QString& text, QWidget* parent = nullptr);

} // namespace tallowpin::SettingsForm

namespace tallowpin {

struct DynamicColor;

// A plain-text label drawn in one theme colour (or a fixed one), following a switch of appearance.
class ToneLabel : public QLabel {
    Q_OBJECT
public:
    ToneLabel(const QString& text, const DynamicColor& tone, QWidget* parent = nullptr);

    void setTone(const DynamicColor& tone);
    void setFixedTone(const QColor& color);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTone();

    QColor light_;
    QColor dark_;
    bool applying_ = false;
};

// A filled circle `side` points across, in one colour.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    explicit StatusDot(double side, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const { return color_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double side_;
    QColor color_;
};

} // namespace tallowpin
