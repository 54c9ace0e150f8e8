#pragma once
// The pause popup (during play): the settings toggles plus Resume, Main menu and Restart.
#include "ui/PopupSetting.h"

class PopupPause : public PopupSetting {
 public:
  void OnResumeTapped();
  void OnMainMenuTapped();
  // A new game: the saved board is cleared and the scene "main" is loaded again. The abandoned
  // score does not enter the top three and nothing is logged.
  void OnRestartTapped();
};
