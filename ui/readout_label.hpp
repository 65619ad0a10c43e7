#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

namespace ui {

class QuickText;

// How a readout text is drawn into a label of a given inner width: the label's own font when
// the text fits, else the largest smaller size down to kReadoutMinimumPoints at which it
// fits, else that minimum size showing the text's last characters behind an ellipsis, since
// typing happens at the right-hand end. Each size is measured by the text path that draws it:
// `quick` at the label's own size where it can draw the text, Qt's everywhere else.
struct FittedText {
    QFont font;
    QString shown;
    const QuickText* quick = nullptr;  // draws it where set, else Qt's text path does
};
[[nodiscard]] FittedText fitReadoutText(const QString& text, const QFont& font, int width,
                                        const QPaintDevice* device,
                                        const QuickText* quick = nullptr);

// The readout: a label that keeps its size and its whole text (the engine's only store of
// the number being typed) and only draws it fitted.
class ReadoutLabel final : public QLabel {
    Q_OBJECT
  public:
    // With quick text, a text that fits at the label's own size is drawn by it.
    explicit ReadoutLabel(QWidget* parent, const QuickText* quick = nullptr);

    // The inner width the text is fitted into.
    [[nodiscard]] int textWidth() const;
    [[nodiscard]] FittedText fitted() const;
    // Where the window's fonts were settled again.
    void setQuickText(const QuickText* quick);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const QuickText* quick_;
};

}  // namespace ui
