#include "skinpack/usage_form.h"

#include <QFont>
#include <QGuiApplication>
#include <QScreen>

namespace qy {

namespace {

constexpr int kClientWidth = 249;
constexpr int kClientHeight = 35;

// The nearest font of this desktop to MS Sans Serif at 8 points.
QFont UsageFont() {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  return font;
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      Label1(new QLabel(QString::fromLocal8Bit(kUsageText), this)) {
  setWindowTitle(QStringLiteral("Fardle"));
  setFont(UsageFont());
  setFixedSize(kClientWidth, kClientHeight);
  Label1->setGeometry(12, 10, 220, 13);
  CentreOnDesktop();
}

void TForm1::CentreOnDesktop() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect desktop = screen->geometry();
  move(desktop.center().x() - kClientWidth / 2, desktop.center().y() - kClientHeight / 2);
}

}  // namespace qy
