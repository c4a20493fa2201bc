#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class QWidget;

// A key pressed in one of the shell's windows and let go after another one
// took the keyboard reaches the other window only as a release: Enter that
// accepts a page's dialog comes back to the page as a lone key-up, and the
// engine then activates whatever has the page's focus (a file input opens
// its chooser again, and the files just chosen are lost). Such releases are
// dropped; a key whose press no window of the shell saw is left alone.
class CStrayKeyFilter : public QObject {
  Q_OBJECT
 public:
  explicit CStrayKeyFilter(QObject* parent);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QHash<quint32, QPointer<QWidget>> m_pressedIn;  // by the key's scan code: the window its press went to
};
