// Answers the modal windows that come up during a test: each one is handed
// once to a handler, which closes it as a user would.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

namespace qy::testing {

class TModalWatcher {
 public:
  // handler gets each modal window that is active, once.
  explicit TModalWatcher(std::function<void(QWidget&)> handler) : handler_(std::move(handler)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) last_ = nullptr;
      if (!modal || modal == last_) return;
      last_ = modal;
      handler_(*modal);
    });
    timer_.start();
  }
  TModalWatcher(const TModalWatcher&) = delete;
  TModalWatcher& operator=(const TModalWatcher&) = delete;

 private:
  std::function<void(QWidget&)> handler_;
  QPointer<QWidget> last_;
  QTimer timer_;
};

// Closes every message box that comes up and keeps its text.
class TMessageBoxWatcher {
 public:
  TMessageBoxWatcher()
      : watcher_([this](QWidget& modal) {
          auto* box = qobject_cast<QMessageBox*>(&modal);
          if (!box) return;
          texts.push_back(box->text().toStdString());
          box->done(QMessageBox::Ok);
        }) {}
  std::vector<std::string> texts;

 private:
  TModalWatcher watcher_;
};

}  // namespace qy::testing
