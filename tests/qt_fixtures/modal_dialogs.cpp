#include "qt_fixtures/modal_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QInputDialog>
#include <QMessageBox>

#include "platform/paths.h"

namespace qy::testing {

namespace {

constexpr int kPollMilliseconds = 5;
constexpr int kAnswerMilliseconds = 2000;

QString TextOf(QWidget& dialog) {
  if (auto* box = qobject_cast<QMessageBox*>(&dialog)) return box->text();
  if (auto* input = qobject_cast<QInputDialog*>(&dialog)) return input->labelText();
  return {};
}

void Reject(QWidget& dialog) {
  if (auto* modal = qobject_cast<QDialog*>(&dialog)) modal->reject();
  else dialog.close();
}

}  // namespace

ModalDialogs::ModalDialogs() {
  timer_.setInterval(kPollMilliseconds);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start();
}

ModalDialogs::~ModalDialogs() { timer_.stop(); }

void ModalDialogs::Then(Answer answer) { answers_.push_back(std::move(answer)); }

std::vector<std::string> ModalDialogs::SeenTitles() const {
  std::vector<std::string> titles;
  for (const Seen& dialog : seen_) titles.push_back(dialog.title.toStdString());
  return titles;
}

std::vector<std::string> ModalDialogs::SeenTexts() const {
  std::vector<std::string> texts;
  for (const Seen& dialog : seen_) texts.push_back(dialog.text.toStdString());
  return texts;
}

void ModalDialogs::Poll() {
  QWidget* dialog = QApplication::activeModalWidget();
  if (!dialog || !dialog->isVisible()) return;
  if (dialog == answered_) {
    if (sinceAnswer_.elapsed() < kAnswerMilliseconds) return;
    ++unexpected_;
    answered_ = nullptr;
    Reject(*dialog);
    return;
  }
  answered_ = dialog;
  sinceAnswer_.start();
  seen_.push_back({dialog->windowTitle(), TextOf(*dialog)});
  if (answers_.empty() && !always_) {
    ++unexpected_;
    Reject(*dialog);
    return;
  }
  Answer answer = always_;
  if (!answers_.empty()) {
    answer = std::move(answers_.front());
    answers_.pop_front();
  }
  // Answered on a turn of its own: an answer that opens another dialog (a
  // refusal box) must not hold up the polling that answers that one.
  QPointer<QWidget> target = dialog;
  QMetaObject::invokeMethod(
      &timer_, [this, target, answer = std::move(answer)] {
        if (!target) return;
        answer(*target);
        // Closed by its answer: the same dialog shown again is a new showing.
        if (target && !target->isVisible() && answered_ == target) answered_ = nullptr;
      },
      Qt::QueuedConnection);
}

ModalDialogs::Answer AcceptBox() {
  return [](QWidget& dialog) {
    if (auto* modal = qobject_cast<QDialog*>(&dialog)) modal->accept();
  };
}

ModalDialogs::Answer TypeAndAccept(const QString& text) {
  return [text](QWidget& dialog) {
    auto* input = qobject_cast<QInputDialog*>(&dialog);
    if (!input) return Reject(dialog);
    input->setTextValue(text);
    input->accept();
  };
}

ModalDialogs::Answer Cancel() {
  return [](QWidget& dialog) { Reject(dialog); };
}

ModalDialogs::Answer ChooseFolder(const QString& folder) {
  return [folder](QWidget& dialog) {
    auto* files = qobject_cast<QFileDialog*>(&dialog);
    if (!files) return Reject(dialog);
    // A name ending in "/" names the folder itself, not a file in its parent.
    const QString named = QString::fromStdString(platform::WithFinalSlash(folder.toStdString()));
    files->setDirectory(named);
    files->selectFile(named);
    static_cast<QDialog*>(files)->accept();  // the dialog's own check of the choice runs
  };
}

ModalDialogs::Answer ChooseFile(const QString& file) {
  return [file](QWidget& dialog) {
    auto* files = qobject_cast<QFileDialog*>(&dialog);
    if (!files) return Reject(dialog);
    const QFileInfo chosen(file);
    files->setDirectory(chosen.absolutePath());
    // Typed as a user types it: the dialog's own selection waits for its
    // folder listing, which comes later.
    if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(chosen.fileName());
    else files->selectFile(chosen.fileName());
    static_cast<QDialog*>(files)->accept();  // the dialog's own check of the choice runs
  };
}

}  // namespace qy::testing
