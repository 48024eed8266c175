#include "skinpack/usage_form.h"

#include <algorithm>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

#include "ui/fonts.h"

namespace qy::skinpack {

namespace {

constexpr int kClientWidth = 249;
constexpr int kClientHeight = 35;

constexpr int kLabelLeft = 12;
constexpr int kLabelTop = 10;
constexpr int kLabelWidth = 220;
constexpr int kLabelHeight = 13;

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      Label1(new QLabel(QString::fromLocal8Bit(kUsageText), this)) {
  setWindowTitle(QStringLiteral("Fardle"));
  setFont(ui::FormFont());
  setFixedSize(kClientWidth, kClientHeight);
  // A substitute font may run wider than the original face: the label then
  // grows to its caption, as a self-sizing label would, so the line is whole.
  const int textWidth = Label1->fontMetrics().horizontalAdvance(Label1->text());
  Label1->setGeometry(kLabelLeft, kLabelTop, std::max(kLabelWidth, textWidth), kLabelHeight);
  // A tool window would not count as the program's main window: closing this
  // one must end the program.
  setAttribute(Qt::WA_QuitOnClose, true);
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (centred_) return;
  centred_ = true;
  CentreOnDesktop();
}

// The whole window, caption bar included, stands in the middle of the desktop;
// its frame is known only once it is shown.
void TForm1::CentreOnDesktop() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect desktop = screen->geometry();
  const QSize outer = frameGeometry().size();
  move(desktop.center().x() - outer.width() / 2, desktop.center().y() - outer.height() / 2);
}

}  // namespace qy::skinpack
