#pragma once

#include <QString>
#include <QWidget>

namespace ui {

// Speaks a text through the screen reader without moving the focus: a hidden status bar
// whose one notification carries the text. Orca speaks a notification when it is shown and,
// inside a status bar, without its role name, so the user hears just the text. (A label's
// name changes are spoken only while it has the focus, and the readout takes none.)
class AnnouncementBar final : public QWidget {
    Q_OBJECT
  public:
    explicit AnnouncementBar(QWidget* parent);

    // Raises exactly one accessibility event: the notification shown with the new text.
    void announce(const QString& text);

    class Notification;

  private:
    Notification* notification_;
};

}  // namespace ui
