// Pause popup behaviour.
#include "ui/PopupPause.h"

#include "core/GameData.h"
#include "ui/ManagerUI.h"

// Resume and Main menu are passed to the UI manager, or ignored when there is none; Restart loads
// the scene itself.
void PopupPause::OnResumeTapped() {
  if (ManagerUI::instance) ManagerUI::instance->OnPausedPopupResume();
}

void PopupPause::OnMainMenuTapped() {
  if (ManagerUI::instance) ManagerUI::instance->OnPausedPopupMainMenu();
}

void PopupPause::OnRestartTapped() {
  GameData::gameplayData("");
  gameObject()->scene().LoadScene("main");
}
