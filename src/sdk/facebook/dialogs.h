#pragma once
// The social network's own dialogs over the game (inside the library): the login dialog (the
// accounts known to this machine, a name field with Create, Cancel) and the share dialog (the
// link with Share and Cancel). They sit on a canvas of their own above the game's and take
// every press. Button object names, for scripts: btnSocialAccount_<name with '_' for spaces>,
// btnSocialCreate, btnSocialCancel, btnSocialShare, btnSocialShareCancel; typed text goes to
// the name field.
#include <functional>
#include <string>
#include <vector>

namespace sdk::facebook::detail {

struct Account {
  std::string UserId;
  std::string Name;
  std::string DeviceSecret;
};

struct LoginDialogHandlers {
  std::function<void(const Account&)> onPick;
  std::function<void(const std::string& name)> onCreate;
  std::function<void()> onCancel;
};
void ShowLoginDialog(const std::vector<Account>& accounts, LoginDialogHandlers handlers);
// Replaces the choices by a message while the service answers.
void SetLoginDialogBusy(const std::string& message);
void CloseLoginDialog();

void ShowShareDialog(const std::string& url, const std::string& title, const std::string& description,
                     std::function<void()> onShare, std::function<void()> onCancel);
void CloseShareDialog();

bool AnyDialogShown();

// Adds an account to the machine's list (social_accounts.json), under the list's lock; the
// library calls it when the service has created one (defined in facebook.cpp).
void SaveAccount(const Account& account);

// The object name of an account's button.
std::string AccountButtonName(const std::string& accountName);
// A typed name cleaned for an account: control characters dropped, spaces trimmed, at most 25
// characters (UTF-8 code points).
std::string CleanAccountName(const std::string& typed);

}  // namespace sdk::facebook::detail
