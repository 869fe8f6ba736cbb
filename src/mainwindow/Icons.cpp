/*
 * Supplies the pictures of the toolbar, the attachment panel, the program window and the tray. A
 * toolbar key goes two ways: Draw paints it from Envelope, Arrow, Page or plain shapes, and
 * ThemeNames lists the icon names to look for. ToolbarIcon then hands both to ThemeIcon, the
 * painted picture as the fallback. Draw and ThemeNames must know the same key spellings,
 * "retreive" included. The tray's new mail picture is not drawn from nothing but laid over the
 * program icon.
 */
#include "mainwindow/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "shell/windows/ThemeIcon.h"

namespace torvel {

namespace {

constexpr int S = 32;  // drawing size; Qt scales to the toolbar's icon size

const QColor kInk(40, 40, 40);
const QColor kPaper(255, 255, 250);
const QColor kBlue(30, 90, 200);
const QColor kGreen(30, 150, 60);
const QColor kRed(200, 40, 30);
const QColor kYellow(240, 200, 60);

// A transparent square of S x S drawing units, scale pixels each.
QPixmap Blank(int scale = 1) {
  QPixmap pm(S * scale, S * scale);
  pm.fill(Qt::transparent);
  return pm;
}

// The flap's tip lies 55% of the way down the box: for a top of 14 and a height of 15 it is at y
// 22.25. Pen and brush stay changed on return, so shapes drawn afterwards must set their own.
void Envelope(QPainter& p, const QRectF& r, const QColor& fill) {
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(fill);
  p.drawRect(r);
  QPolygonF flap;
  flap << r.topLeft() << QPointF(r.center().x(), r.top() + r.height() * 0.55) << r.topRight();
  p.drawPolyline(flap);
}

void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& c, double width = 3.0) {
  p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(from, to);
  // Runs backwards from the tip, so the two barbs, cut to 7 units and turned 35 degrees to either
  // side, start at the tip and open towards the tail.
  QLineF line(to, from);
  QLineF a = line, b = line;
  a.setLength(7);
  b.setLength(7);
  a.setAngle(line.angle() + 35);
  b.setAngle(line.angle() - 35);
  p.drawLine(a);
  p.drawLine(b);
}

void Page(QPainter& p, const QRectF& r) {
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(kPaper);
  QPainterPath path;
  path.moveTo(r.topLeft());
  // The top right corner is cut off by 7 units each way, like a folded sheet.
  path.lineTo(r.right() - 7, r.top());
  path.lineTo(r.right(), r.top() + 7);
  path.lineTo(r.bottomRight());
  path.lineTo(r.bottomLeft());
  path.closeSubpath();
  p.drawPath(path);
  p.setPen(QPen(QColor(150, 150, 150), 1));
  // Text lines every 4 units, ending at least 3 above the bottom edge: on the "new" page, top 2
  // and bottom 29, they fall at 12, 16, 20 and 24.
  for (double y = r.top() + 10; y < r.bottom() - 3; y += 4)
    p.drawLine(QPointF(r.left() + 4, y), QPointF(r.right() - 4, y));
}

// Drawn at scale 1 and 2, so that the picture stays sharp on a screen scaled 200%.
QPixmap Draw(const QString& key, int scale) {
  QPixmap pm = Blank(scale);
  QPainter p(&pm);
  // From here on coordinates are in the 32 unit square whatever the pixmap's size: at scale 2 the
  // point (16, 1) lands on pixel (32, 2). A key that no branch knows leaves the pixmap
  // transparent.
  p.scale(scale, scale);
  p.setRenderHint(QPainter::Antialiasing);
  if (key == QLatin1String("retreive")) {
    Envelope(p, QRectF(3, 14, 26, 15), kPaper);
    Arrow(p, QPointF(16, 1), QPointF(16, 13), kGreen);
  } else if (key == QLatin1String("send")) {
    Envelope(p, QRectF(3, 14, 26, 15), kPaper);
    Arrow(p, QPointF(16, 13), QPointF(16, 1), kBlue);
  } else if (key == QLatin1String("new")) {
    Page(p, QRectF(6, 2, 20, 27));
    p.setPen(QPen(kYellow.darker(130), 2));
    p.setBrush(kYellow);
    p.drawEllipse(QPointF(24, 24), 5, 5);
  } else if (key == QLatin1String("reply")) {
    Envelope(p, QRectF(9, 12, 21, 14), kPaper);
    Arrow(p, QPointF(14, 8), QPointF(2, 8), kBlue);
  } else if (key == QLatin1String("replyall")) {
    Envelope(p, QRectF(9, 14, 21, 14), kPaper);
    Arrow(p, QPointF(16, 5), QPointF(4, 5), kBlue, 2.5);
    Arrow(p, QPointF(16, 11), QPointF(4, 11), kBlue, 2.5);
  } else if (key == QLatin1String("forward")) {
    Envelope(p, QRectF(2, 12, 21, 14), kPaper);
    Arrow(p, QPointF(18, 8), QPointF(30, 8), kGreen);
  } else if (key == QLatin1String("address")) {
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(QColor(170, 60, 40));
    p.drawRoundedRect(QRectF(5, 3, 22, 26), 2, 2);
    p.setBrush(kPaper);
    p.drawRect(QRectF(10, 8, 13, 8));
    p.setPen(QPen(kInk, 1));
    p.drawLine(QPointF(12, 11), QPointF(21, 11));
    p.drawLine(QPointF(12, 13.5), QPointF(19, 13.5));
  } else if (key == QLatin1String("delete")) {
    p.setPen(QPen(kRed, 4.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(7, 7), QPointF(25, 25));
    p.drawLine(QPointF(25, 7), QPointF(7, 25));
  } else if (key == QLatin1String("print")) {
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(kPaper);
    // Later shapes cover earlier ones: the grey body hides the foot of this upper sheet, and the
    // lower sheet is painted over the body as if coming out of it.
    p.drawRect(QRectF(9, 2, 14, 12));
    p.setBrush(QColor(150, 150, 150));
    p.drawRoundedRect(QRectF(3, 12, 26, 12), 2, 2);
    p.setBrush(kPaper);
    p.drawRect(QRectF(9, 20, 14, 10));
    p.setBrush(kGreen);
    p.drawEllipse(QPointF(25, 16), 1.5, 1.5);
  }
  return pm;
}

// The freedesktop names of each toolbar key's picture, most common first.
QStringList ThemeNames(const QString& key) {
  struct Names {
    const char* key;
    QStringList names;
  };
  static const Names kNames[] = {
      {"retreive", {QStringLiteral("mail-send-receive"), QStringLiteral("mail-receive"),
                    QStringLiteral("mail-get")}},
      {"send", {QStringLiteral("mail-send")}},
      {"new", {QStringLiteral("mail-message-new")}},
      {"reply", {QStringLiteral("mail-reply-sender")}},
      {"replyall", {QStringLiteral("mail-reply-all")}},
      {"forward", {QStringLiteral("mail-forward")}},
      {"address", {QStringLiteral("x-office-address-book"), QStringLiteral("address-book-new")}},
      {"delete", {QStringLiteral("edit-delete")}},
      {"print", {QStringLiteral("document-print")}},
  };
  // A key not in the table gives an empty list, so ThemeIcon gets no name to look for.
  for (const Names& n : kNames)
    if (key == QLatin1String(n.key)) return n.names;
  return {};
}

}  // namespace

QIcon ToolbarIcon(const QString& key) {
  QIcon builtIn;
  builtIn.addPixmap(Draw(key, 1));
  builtIn.addPixmap(Draw(key, 2));
  return ThemeIcon(ThemeNames(key), builtIn);
}

QPixmap PaperClipPixmap() {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(60, 60, 60), 1.3));
  p.setBrush(Qt::NoBrush);
  QPainterPath path;
  // The clip is a single stroke: up the inner wire, over the top from x 6 to 11, down the right
  // side, round the bottom back to 3.5 and up the outer wire. arcTo counts angles anticlockwise
  // from three o'clock, so the negative sweeps turn clockwise.
  path.moveTo(6, 10);
  path.lineTo(6, 4);
  path.arcTo(QRectF(6, 1, 5, 5), 180, -180);
  path.lineTo(11, 12);
  path.arcTo(QRectF(3.5, 9.5, 7.5, 5.5), 0, -180);
  path.lineTo(3.5, 3.5);
  p.drawPath(path);
  return pm;
}

QIcon AttachmentIcon() {
  return ThemeIcon(QStringLiteral("mail-attachment"), QIcon(PaperClipPixmap()));
}

QIcon ProgramIcon() {
  // The built-in icon is put together at the first call and shared by later ones; ThemeIcon is
  // still asked on each call.
  static const QIcon builtIn = [] {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
      icon.addFile(QStringLiteral(":/torvel/torvel-%1.png").arg(size), QSize(size, size));
    return icon;
  }();
  return ThemeIcon(QStringLiteral("org.torvel.Torvel"), builtIn);
}

QIcon TrayIconPicture(bool newMail) {
  const QIcon program = ProgramIcon();
  if (!newMail) return program;
  // New mail: the program icon with a red dot at its top right.
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64}) {
    QPixmap pm = program.pixmap(QSize(size, size));
    if (pm.isNull()) continue;
    // QIcon may return a picture smaller than asked, as it does not enlarge, so it is brought up
    // to the size from which the dot is placed.
    pm = pm.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, size / 16.0));
    p.setBrush(kRed);
    // At size 32 the radius is 7.04 and the centre (23.96, 8.04), which leaves one pixel to the
    // top and right borders, before the white outline is added.
    const double r = size * 0.22;
    p.drawEllipse(QPointF(size - r - 1, r + 1), r, r);
    // The painter lets go of the pixmap before the icon takes it.
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

}  // namespace torvel
