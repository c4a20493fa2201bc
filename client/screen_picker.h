#pragma once
// The user's choice of what a page shares: one screen or one window, from
// lists that follow the desktop while the dialog is up. Only Qt 6.7 and later
// let a program choose the source (QWebEngineDesktopMediaRequest); before
// that the engine shares the whole screen, and the shell asks yes or no.

#include <QtGlobal>

#define VANTREL_HAS_SOURCE_PICKER (QT_VERSION >= QT_VERSION_CHECK(6, 7, 0))

#if VANTREL_HAS_SOURCE_PICKER

#include <QDialog>
#include <QWebEngineDesktopMediaRequest>

class QListView;
class QPushButton;

class CScreenPicker : public QDialog {
  Q_OBJECT
 public:
  CScreenPicker(const QWebEngineDesktopMediaRequest& request, const QString& caption, QWidget* parent);

  // Gives the page the chosen source when the dialog was accepted, else
  // refuses the request (Cancel, Escape, Enter, or the dialog dismissed).
  // True when a source was given.
  bool Answer();

 private:
  void OnChosen(QListView* in);
  // With vantrel.picker.debug: what each list holds, whenever it changes.
  void LogSources();

  QWebEngineDesktopMediaRequest m_request;
  QListView* m_screens;
  QListView* m_windows;
  QPushButton* m_share;
  bool m_answered = false;
};

#endif
