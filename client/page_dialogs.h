#pragma once
// The one owner of every dialog the shell shows for a page: the page's alert,
// confirm and prompt, the screen-share question, and whatever dialog comes
// later (sign-in, certificate, file chooser). It keeps each dialog while it is
// up and dismisses them all, as the page's Cancel, once the window starts to
// close; from then on no new one opens. A dialog also goes when the page it
// belongs to navigates, reloads or goes away.

#include <QList>
#include <QObject>
#include <QPointer>

class QDialog;
class QWebEnginePage;

class CPageDialogs : public QObject {
  Q_OBJECT
 public:
  explicit CPageDialogs(QObject* parent);

  // Runs `dialog` for `page` until it is answered and returns true then; false
  // when it was dismissed, its window went, or the window is closing (then it
  // is not shown). The caller reads the answer off the dialog and deletes it
  // (it may be gone already: hold it in a QPointer).
  bool Run(QDialog* dialog, QWebEnginePage* page);
  // Shows `dialog` for `page` and returns at once; the answer comes through
  // the dialog's finished(), a dismissal as a rejection. While the window is
  // closing the dialog is deleted unshown and false returned. The dialog
  // deletes itself when it closes.
  bool Show(QDialog* dialog, QWebEnginePage* page);

  // Closing has begun: every dialog up is rejected, and none opens from now on.
  void CancelDialogs();
  bool Closing() const { return m_closing; }
  // Dialogs up at the moment.
  int OpenCount() const;

 private:
  void Track(QDialog* dialog, QWebEnginePage* page);

  QList<QPointer<QDialog>> m_open;
  bool m_closing = false;
};
