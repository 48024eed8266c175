// The skin chooser and the preview of Form1.
#include <QCoreApplication>
#include <QStringList>
#include <string>
#include <vector>

#include "builder/form1.h"
#include "common/list_file.h"
#include "common/misc.h"
#include "common/pack_file.h"
#include "common/stream.h"
#include "common/system_text.h"
#include "platform/folder_listing.h"
#include "ui/bitmap.h"
#include "ui/code_page.h"

namespace qy::builder {

namespace {

constexpr const char* kSkinPackSuffix = ".skn";

bool IsSkinPackName(const std::string& name) { return name.ends_with(kSkinPackSuffix); }

}  // namespace

QString WindowsLinesToQt(const std::string& text) {
  QStringList lines;
  for (const std::string& line : SplitLines(text)) lines.push_back(QString::fromStdString(SystemTextToUtf8(line)));
  return lines.join(QLatin1Char('\n'));
}

void TForm1::FindSkins(const std::string& folder, std::vector<std::string>& skinList) {
  if (folder.empty()) return;
  const auto entries = platform::ListFolder(folder);
  if (!entries) return;
  for (const platform::TFolderEntry& entry : *entries) {
    // A large folder does not hold the window up.
    QCoreApplication::processEvents();
    if (!IsSkinPackName(entry.Name) || entry.LeadsToFolder) continue;
    skinList.push_back(entry.Name);
  }
}

// The picture first: when it fails, the comment is not read.
void TForm1::LoadSkinInfo(const std::string& infoPack) {
  Image1->SetPicture(ui::LoadBitmapEntry(infoPack, "preview.bmp"));
  Memo2->setPlainText(WindowsLinesToQt(ReadPackEntry(infoPack, "comment")));
}

void TForm1::ComboBox1Change() {
  const std::string name = ui::FromQt(ComboBox1->currentText());
  if (name.empty() || !FileExists(InfoPackOf(name))) return;
  LoadSkinInfo(InfoPackOf(name));
}

void TForm1::Button4Click() {
  if (!Form2) return;
  ShowSkinPreview(*Form2, SkinDir + ui::FromQt(ComboBox1->currentText()));
  Form2->Panel1->hide();
  // A timer that already runs keeps its schedule.
  if (!Form2->Timer1->isActive()) Form2->Timer1->start();
}

}  // namespace qy::builder
