#include "announcement.hpp"

#include <QAccessible>
#include <QAccessibleWidget>

namespace ui {

class AnnouncementBar::Notification final : public QWidget {
  public:
    explicit Notification(QWidget* parent) : QWidget(parent) {}
    QString text;
};

namespace {

class StatusBarAccessible final : public QAccessibleWidget {
  public:
    explicit StatusBarAccessible(AnnouncementBar* bar)
        : QAccessibleWidget(bar, QAccessible::StatusBar) {}
};

// Named by the text last announced, which the screen reader reads when the notification is
// shown; setting it as an accessible name would raise a name change as a second event.
class NotificationAccessible final : public QAccessibleWidget {
  public:
    explicit NotificationAccessible(AnnouncementBar::Notification* notification)
        : QAccessibleWidget(notification, QAccessible::Notification) {}

    [[nodiscard]] QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name) return QAccessibleWidget::text(t);
        return static_cast<const AnnouncementBar::Notification*>(widget())->text;
    }
};

}  // namespace

AnnouncementBar::AnnouncementBar(QWidget* parent)
    : QWidget(parent), notification_(new Notification(this)) {
    setObjectName(QStringLiteral("AnnouncementBar"));
    notification_->setObjectName(QStringLiteral("Announcement"));
    // Registered before anything asks for them, so the bridge sees these roles; Qt deletes
    // each with its widget.
    QAccessible::registerAccessibleInterface(new StatusBarAccessible(this));
    QAccessible::registerAccessibleInterface(new NotificationAccessible(notification_));
    hide();
}

void AnnouncementBar::announce(const QString& text) {
    notification_->text = text;
    QAccessibleEvent shown(notification_, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

}  // namespace ui
