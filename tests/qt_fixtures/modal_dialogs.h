// Answers the modal dialogs that the code under test opens, as a user would:
// each answer runs the moment its dialog is up (inside the dialog's own
// loop), in the order given, and then the standing answer, when there is one,
// for every further dialog. A dialog with no answer left is closed at once
// and counted, and so is one still up two seconds after its answer, so that a
// test never hangs on a box.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace qy::testing {

class ModalDialogs {
 public:
  using Answer = std::function<void(QWidget& dialog)>;

  ModalDialogs();
  // With a standing answer from the start (see Always).
  explicit ModalDialogs(Answer always) : ModalDialogs() { Always(std::move(always)); }
  ~ModalDialogs();
  ModalDialogs(const ModalDialogs&) = delete;
  ModalDialogs& operator=(const ModalDialogs&) = delete;

  // The next dialog gets this answer.
  void Then(Answer answer);
  // Every dialog that finds no answer given by Then gets this one.
  void Always(Answer answer) { always_ = std::move(answer); }
  // Drops the answers that no dialog took.
  void ClearAnswers() { answers_.clear(); }

  // What each dialog showed, in order: its title, then its text (a message
  // box's text, an input box's prompt).
  struct Seen {
    QString title;
    QString text;
  };
  const std::vector<Seen>& SeenDialogs() const { return seen_; }
  std::vector<std::string> SeenTitles() const;
  std::vector<std::string> SeenTexts() const;
  // Dialogs that came when no answer was left, or stayed up after theirs.
  int Unexpected() const { return unexpected_; }

 private:
  void Poll();

  QTimer timer_;
  std::deque<Answer> answers_;
  Answer always_;
  std::vector<Seen> seen_;
  QPointer<QWidget> answered_;
  QElapsedTimer sinceAnswer_;
  int unexpected_ = 0;
};

// Answers: accept a message box (or any dialog); type into an input box and confirm; cancel
// any dialog; choose a folder in a file dialog.
ModalDialogs::Answer AcceptBox();
ModalDialogs::Answer TypeAndAccept(const QString& text);
ModalDialogs::Answer Cancel();
ModalDialogs::Answer ChooseFolder(const QString& folder);
ModalDialogs::Answer ChooseFile(const QString& file);

}  // namespace qy::testing
