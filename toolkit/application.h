#pragma once
// The toolkit's application object: the program's name and build number, its
// settings folder, and the configuration service's life. The store is filled
// from "brisol.xmlconfig" when the application registers and written back
// when it shuts down; nothing is written in between.
//
// GUI thread only. A QApplication must exist first (the program's main or a
// test's makes it); this object gives it the name and leaves it alive.
#include <string>

namespace toolkit {

class Application {
 public:
  // folder empty: the platform's settings folder of this process.
  Application(const char* name, int build, const std::string& folder = "");
  // Shuts down when that has not happened yet.
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  const std::string& Name() const { return m_name; }
  int Build() const { return m_build; }
  const std::string& SettingsFolder() const { return m_folder; }
  // What loading the settings file gave (LoadSettings).
  int LoadResult() const { return m_loadResult; }
  // Writes the store to the settings file; later calls do nothing. Returns
  // what the writer returned (0 once already shut down).
  int Shutdown();

 private:
  std::string m_name;
  int m_build;
  std::string m_folder;
  bool m_running = true;
  int m_loadResult = 0;
};

// The registered application, or null.
Application* GetApplication();

}  // namespace toolkit
