#pragma once
// What the shell adds to the engine: its switches, and the bridge in every
// script context of its pages.

#include <string>
#include <vector>

class QWebEngineProfile;
class CCef_FunRouting;

class CCefBrowserApp {
 public:
  // Before the engine reads its command line: the shell's switches are added
  // for the browser process, which hands them on to every sub-process.
  static std::vector<std::string> OnBeforeCommandLineProcessing(const std::vector<std::string>& argv);

  // Once the profile exists: the bridge's host end and its injection.
  static void OnContextInitialized(QWebEngineProfile* profile, CCef_FunRouting* router);
};
