/*
 * Builds the modal mirror-picking dialog and shows it once through AskForMirror. The constructor
 * lays out the list and button and fills in the titles, and Ok ends the dialog with mrOk. The
 * selected row is read back only after mrOk. Form2 points at the stack dialog only while
 * AskForMirror runs.
 */
#include "updater/mirror_dialog.h"

#include "ui/application.h"
#include "ui/code_page.h"

namespace qy::updater {

TForm2* Form2 = nullptr;

namespace {

// Fixed row height, applied per item through its size hint, which suits the list's uniform item
// sizes.
constexpr int kItemHeight = 13;

}  // namespace

TForm2::TForm2(QWidget* owner, const TStringList& mirrorTitles)
    : TDialogFrame(owner, QStringLiteral("Select mirror"), 392, 137),
      Button1(new QPushButton(QStringLiteral("Ok"), this)),
      ListBox1(new QListWidget(this)) {
  ListBox1->setGeometry(4, 4, 383, 97);
  ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListBox1->setSortingEnabled(false);
  ListBox1->setUniformItemSizes(true);
  Button1->setGeometry(310, 108, 75, 25);
  Button1->setAutoDefault(false);
  setTabOrder(Button1, ListBox1);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  FormCreate(mirrorTitles);
}

void TForm2::FormCreate(const TStringList& mirrorTitles) {
  for (const std::string& title : mirrorTitles) {
    auto* item = new QListWidgetItem(ui::ToQt(title), ListBox1);
    item->setSizeHint(QSize(0, kItemHeight));
  }
  // Preselecting row 0 means Ok without a click yields index 0. An empty title list leaves nothing
  // selected, so SelectedIndex gives -1.
  if (ListBox1->count() > 0) ListBox1->setCurrentRow(0);
}

int TForm2::SelectedIndex() const {
  const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
  // Single selection allows at most one item, and with sorting off its row equals its title's
  // position in the input.
  return selected.isEmpty() ? -1 : ListBox1->row(selected.front());
}

void TForm2::Button1Click() { done(mrOk); }

int AskForMirror(QWidget* owner, const TStringList& mirrorTitles, int& chosenIndex) {
  TForm2 dialog(owner, mirrorTitles);
  Form2 = &dialog;
  // Once the program is asked to end, the dialog closes at once, without a choice.
  const int result = ui::Terminated() ? mrCancel : dialog.exec();
  if (result == mrOk) chosenIndex = dialog.SelectedIndex();
  // The dialog is a local that dies on return, so the pointer is cleared first.
  Form2 = nullptr;
  return result;
}

}  // namespace qy::updater
