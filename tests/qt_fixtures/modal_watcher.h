// Answers the modal windows that come up during a test: each showing of one
// is handed to a handler once its modal loop runs, and the handler closes it
// as a user would.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

namespace qy::testing {

class TModalWatcher : public QObject {
 public:
  explicit TModalWatcher(std::function<void(QWidget&)> handler) : handler_(std::move(handler)) {
    qApp->installEventFilter(this);
  }
  ~TModalWatcher() override { qApp->removeEventFilter(this); }

  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::Show || !object->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(object);
    if (!widget->isWindow() || !widget->isModal()) return false;
    QPointer<QWidget> shown(widget);
    QTimer::singleShot(0, this, [this, shown] {
      if (shown && shown->isVisible()) handler_(*shown);
    });
    return false;
  }

 private:
  std::function<void(QWidget&)> handler_;
};

// Closes every message box that comes up and keeps its title and text.
class TMessageBoxWatcher {
 public:
  TMessageBoxWatcher()
      : watcher_([this](QWidget& modal) {
          auto* box = qobject_cast<QMessageBox*>(&modal);
          if (!box) return;
          titles.push_back(box->windowTitle().toStdString());
          texts.push_back(box->text().toStdString());
          box->done(QMessageBox::Ok);
        }) {}
  std::vector<std::string> titles;
  std::vector<std::string> texts;

 private:
  TModalWatcher watcher_;
};

}  // namespace qy::testing
