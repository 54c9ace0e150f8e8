// Social network client stand-in: the stored login, the dialogs, Graph requests, app events and
// sharing, over the backend transport; every answer reaches the game through the main queue.
#include "sdk/facebook/facebook.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include "engine/app/app.h"
#include "engine/base/log.h"
#include "sdk/answer_fields.h"
#include "sdk/backend/client_transport.h"
#include "sdk/facebook/dialogs.h"
#include "sdk/service.h"
#include "sdk/web/web.h"

namespace sdk::facebook {
namespace {

using detail::Account;
using Json = nlohmann::json;

// What one run of the game (one App) knows. Owned by the run (sdk::RunServices): a new run
// starts with a state of its own, and an answer for an ended run never reaches a later one.
struct RunState {
  // Weak because the run holds this state: a strong pointer back would keep both alive for ever.
  // In a throwaway state it stays empty, which makes IsCurrent refuse that state.
  std::weak_ptr<RunServices> owner;
  bool initialized = false;
  bool initializing = false;
  // Callbacks of Init calls made before the first one has ended; `finish` runs them in the order
  // of the calls.
  std::vector<InitDelegate> initWaiters;
  HideDelegate onHide;
  std::optional<AccessToken> token;
  // Raised when a request is made and lowered in the step posted to the main thread, so a request
  // counts until the game's thread has taken its answer, not just until the answer has arrived.
  std::atomic<int> inFlight{0};
  // Set when the login dialog opens and cleared in FinishLogin alone. Each way out of a login must
  // therefore go through FinishLogin, or every later login of the run is refused as already in
  // progress.
  bool loginOpen = false;
  std::mt19937_64 postIds;  // the share dialog's post ids, from the run's seed
};

// The running app's state; with no app a throwaway one (nothing it is asked reaches a run).
std::shared_ptr<RunState> Run() {
  std::shared_ptr<RunServices> services = RunServices::Current();
  if (!services) return std::make_shared<RunState>();
  // The post ids depend only on this seed and on how many were drawn before, so two runs with the
  // same seed give the same ids in the same order.
  const uint64_t seed = eng::App::Current()->seed;
  auto made = services->Get<RunState>([&] {
    auto fresh = std::make_shared<RunState>();
    fresh->owner = services;
    fresh->postIds.seed(seed ^ 0x5ca1ab1e0ddba11ULL);
    return fresh;
  });
  return made ? made : std::make_shared<RunState>();
}

// Whether `r` belongs to the run going on now (main thread).
bool IsCurrent(const std::shared_ptr<RunState>& r) {
  // Three things must hold: the state still exists, its run has not ended, and that run is the one
  // going on now. The last test matters when a new run has started before a late answer is
  // delivered.
  if (!r) return false;
  auto owner = r->owner.lock();
  return owner && !owner->ended() && owner == RunServices::Current();
}

// Gives "ok" when there is no app or the setting is absent. Callers compare only with the words
// that force an outcome, so any other text acts as "ok": "cancel" given for social-graph, for
// instance, changes nothing.
std::string Setting(const std::string& name) {
  if (eng::App* app = eng::App::Current()) {
    auto it = app->settings.extra.find(name);
    if (it != app->settings.extra.end()) return it->second;
  }
  return "ok";
}

int64_t UnixNow() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// The machine's folder is shared by its profiles, the other belongs to one player. Without an app
// the result is empty; the path functions pass that on, and the code that reads or writes files
// takes an empty path as nothing to do.
std::string Folder(bool machine) {
  eng::App* app = eng::App::Current();
  if (!app) return {};
  return machine ? app->machineDir : app->dataDir;
}

// A file that cannot be opened gives nullopt, while an empty file gives an empty string.
// SaveAccountLocked relies on this to start a list in an empty file without setting it aside as
// unreadable.
std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Sends a social call; `handle` runs on the transport's thread (it may decode pictures there),
// and what it returns runs on the main thread within the same run.
void Send(const std::shared_ptr<RunState>& run, const std::string& call, Json body, const std::string& credential,
          std::function<std::function<void()>(const backend::Response&)> handle) {
  // Counted before the call goes out, because the answer comes on another thread and may be there
  // before Call returns. The callback holds the state weakly, so a slow request does not keep an
  // ended run's state alive.
  ++run->inFlight;
  std::weak_ptr<RunState> weak = run;
  backend::CurrentTransport()->Call(call, body, credential, [weak, call, handle = std::move(handle)](backend::Response r) {
    // Runs on the transport's thread: every field is read with checked types, so nothing here
    // throws; should a fault slip through all the same, the call still ends (unanswered).
    std::function<void()> deliver;
    try {
      deliver = handle(r);
    } catch (const std::exception& e) {
      eng::log::Error("social: the answer to ", call, " could not be handled: ", e.what());
    }
    // Posted even when `handle` threw or returned nothing, since this step is what brings inFlight
    // down again.
    PostToGame([weak, deliver = std::move(deliver)] {
      auto live = weak.lock();
      if (!live) return;
      // Lowered before the run is checked and before `deliver` runs, so a callback that asks for
      // RequestsInFlight no longer sees its own request.
      --live->inFlight;
      if (!IsCurrent(live)) return;  // the run that asked has ended
      if (deliver) deliver();
    });
  });
}

// The text a result carries in its Error. Status 0 has a fixed sentence; otherwise a non-empty
// ErrorMessage from the body is used as it stands, and without one the status is named: a 502 with
// no message gives "Request failed (HTTP 502)".
std::string ErrorText(const backend::Response& r) {
  if (r.status == 0) return "The social network cannot be reached";
  if (r.body.is_object()) {
    if (auto it = r.body.find("ErrorMessage"); it != r.body.end() && it->is_string() && !it->get<std::string>().empty())
      return *it;
  }
  return "Request failed (HTTP " + std::to_string(r.status) + ")";
}

// The form of the token file. LoadToken reads these same four keys, so a key renamed here must be
// renamed there too, or stored logins can no longer be read.
Json TokenJson(const AccessToken& t) {
  return {{"AccessToken", t.TokenString}, {"UserId", t.UserId}, {"ExpiresAt", t.ExpiresAt}, {"Permissions", t.Permissions}};
}

// A failed write costs only the stored copy: the caller has already put the token in the run's
// state, so the player stays logged in for this run.
void SaveToken(const AccessToken& t) {
  const std::string path = TokenFilePath();
  if (path.empty()) return;
  if (!WritePrivateFile(path, TokenJson(t).dump())) eng::log::Warn("social: cannot keep the login in ", path);
}

// Reads the stored login without looking at its expiry, which Init judges once it knows whether
// the service answered. No file is the normal logged-out case and gives no warning; a file that
// fails the checks is removed, so the warning does not come back at every start.
std::optional<AccessToken> LoadToken() {
  const std::string path = TokenFilePath();
  if (path.empty()) return std::nullopt;
  auto text = ReadFile(path);
  if (!text) return std::nullopt;
  Json j = Json::parse(*text, nullptr, false);
  AnswerFields f(j);
  AccessToken t;
  t.TokenString = f.Text("AccessToken");
  // Made known to the log as soon as it is read, before the checks below can write a warning.
  if (!t.TokenString.empty()) eng::log::AddSecret(t.TokenString);
  t.UserId = f.Text("UserId", "");
  t.ExpiresAt = f.Int("ExpiresAt", 0);
  t.Permissions = f.Texts("Permissions");
  // Tested only while no other field has failed, so the warning names the earlier error.
  if (f.ok() && t.TokenString.empty()) f.Fail("AccessToken is empty");
  if (!f.ok()) {
    eng::log::Warn("social: the stored login in ", path, " cannot be read (", f.error(), "); it is dropped");
    ::unlink(path.c_str());
    return std::nullopt;
  }
  return t;
}

void DropToken() {
  const std::string path = TokenFilePath();
  if (!path.empty()) ::unlink(path.c_str());
}

// Returns the accounts in file order, which is the order they were added; the dialog counts back
// from the end to show the newest first. An entry that cannot be read is skipped and the others
// still load. The file itself is not changed here.
std::vector<Account> LoadAccounts() {
  std::vector<Account> out;
  const std::string path = AccountsFilePath();
  if (path.empty()) return out;
  auto text = ReadFile(path);
  if (!text) return out;
  Json j = Json::parse(*text, nullptr, false);
  if (!j.is_array()) {
    eng::log::Warn("social: the account list ", path, " cannot be read; it is ignored");
    return out;
  }
  for (size_t i = 0; i < j.size(); ++i) {
    AnswerFields f(j[i]);
    Account acc;
    acc.UserId = f.Text("UserId");
    acc.Name = f.Text("Name", "");
    acc.DeviceSecret = f.Text("DeviceSecret");
    if (!acc.DeviceSecret.empty()) eng::log::AddSecret(acc.DeviceSecret);
    if (f.ok() && (acc.UserId.empty() || acc.DeviceSecret.empty())) f.Fail("UserId or DeviceSecret is empty");
    if (!f.ok()) {
      eng::log::Warn("social: account ", i + 1, " of ", path, " cannot be read (", f.error(), "); it is ignored");
      continue;
    }
    out.push_back(std::move(acc));
  }
  return out;
}

// Adds the account to the machine's list. Every profile of the machine (and a second game
// running at once) shares the list, so the read, the append and the write happen under a lock
// of the list's own lock file; entries this game cannot read are kept as they are, so no other
// account's secret is ever lost.
void SaveAccountLocked(const Account& a) {
  const std::string path = AccountsFilePath();
  if (path.empty()) return;
  // The lock needs a file of its own because WritePrivateFile replaces the list by renaming a new
  // file over it. A lock on the list would stay with the replaced file, and a second game opening
  // the new one would get a lock at once and could overwrite the entry just added.
  const std::string lockPath = path + ".lock";
  int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0) {
    eng::log::Warn("social: cannot lock ", lockPath, ": ", std::strerror(errno), "; adding the account unlocked");
  } else {
    // Waits until the other holder lets go. A signal can break the wait, and only then is it tried
    // again; any other error ends the loop and the account is added all the same.
    while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  Json all = Json::array();
  // A missing or empty file leaves `all` an empty array, so the first account starts the list.
  if (auto text = ReadFile(path); text && !text->empty()) {
    Json j = Json::parse(*text, nullptr, false);
    if (j.is_array()) {
      all = std::move(j);
    } else {
      // Not a list at all: kept aside whole, so whatever secrets it holds stay on the disk.
      const std::string aside = path + ".unreadable";
      eng::log::Warn("social: the account list ", path, " cannot be read; it is kept as ", aside,
                     " and a new list started");
      ::rename(path.c_str(), aside.c_str());
    }
  }
  // Added at the end, which LoadAccounts and the dialog take as the newest. The entry is not
  // compared with those already there.
  all.push_back({{"UserId", a.UserId}, {"Name", a.Name}, {"DeviceSecret", a.DeviceSecret}});
  if (!WritePrivateFile(path, all.dump(1))) eng::log::Warn("social: cannot add the account to ", path);
  // Released only after the rename in WritePrivateFile, so the next game to get the lock reads a
  // list that already holds this account.
  if (lockFd >= 0) {
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
  }
}

void Hide(const std::shared_ptr<RunState>& run, bool isGameShown) {
  if (run->onHide) run->onHide(isGameShown);
}

// Every login that opened the dialog ends here, whether it succeeded, failed or was cancelled. The
// callback comes last: by then the dialog is gone, loginOpen is false and the game has been told
// it is shown, so the callback may start another login straight away.
void FinishLogin(const std::shared_ptr<RunState>& run, const std::function<void(std::shared_ptr<LoginResult>)>& cb,
                 std::shared_ptr<LoginResult> result) {
  detail::CloseLoginDialog();
  run->loginOpen = false;
  Hide(run, true);
  if (cb) cb(std::move(result));
}

// RawResult is the dictionary as text, here {"cancelled":true}, so a game reading either form
// finds the same answer. FailedLogin does the same with the error text.
std::shared_ptr<LoginResult> CancelledLogin() {
  auto r = std::make_shared<LoginResult>();
  r->Cancelled = true;
  r->ResultDictionary = {{"cancelled", true}};
  r->RawResult = r->ResultDictionary.dump();
  return r;
}

std::shared_ptr<LoginResult> FailedLogin(const std::string& error) {
  auto r = std::make_shared<LoginResult>();
  r->Error = error;
  r->ResultDictionary = {{"error", error}};
  r->RawResult = r->ResultDictionary.dump();
  return r;
}

// Logs the account in with its device secret (the dialog is busy meanwhile).
void LoginAccount(const std::shared_ptr<RunState>& run, const Account& a, std::vector<std::string> permissions,
                  std::function<void(std::shared_ptr<LoginResult>)> cb) {
  detail::SetLoginDialogBusy("Logging in as " + a.Name + "...");
  Json body = {{"UserId", a.UserId}, {"DeviceSecret", a.DeviceSecret}, {"Permissions", permissions}};
  std::weak_ptr<RunState> weak = run;
  // This part runs on the transport's thread, so it only reads the answer and chooses what to do.
  // The run's state and the dialog are touched in the returned functions, which Send runs on the
  // main thread.
  Send(run, "SocialLogin", std::move(body), "", [weak, cb](const backend::Response& r) -> std::function<void()> {
    if (!r.ok()) {
      const std::string err = ErrorText(r);
      return [weak, cb, err] {
        if (auto live = weak.lock()) FinishLogin(live, cb, FailedLogin(err));
      };
    }
    AnswerFields f(r.body);
    AccessToken t;
    t.TokenString = f.Text("AccessToken");
    if (!t.TokenString.empty()) eng::log::AddSecret(t.TokenString);
    t.UserId = f.Text("UserId");
    t.ExpiresAt = f.Int("ExpiresAt", 0);
    t.Permissions = f.Texts("Permissions");
    if (!f.ok()) {
      eng::log::Warn("social: the login answer cannot be read (", f.error(), "); the login fails");
      return [weak, cb] {
        if (auto live = weak.lock()) FinishLogin(live, cb, FailedLogin("The social network's answer cannot be read"));
      };
    }
    return [weak, cb, t] {
      auto live = weak.lock();
      if (!live) return;
      // An empty string passes the field checks above, so both values are tested here before
      // anything is stored.
      if (t.TokenString.empty() || t.UserId.empty()) {
        FinishLogin(live, cb, FailedLogin("The social network sent no token"));
        return;
      }
      // Stored before FinishLogin, so IsLoggedIn and CurrentAccessToken already give the new login
      // when the callback runs.
      live->token = t;
      SaveToken(t);
      auto res = std::make_shared<LoginResult>();
      res->AccessToken = t;
      // The expiry is given as decimal text, not as a number: 1700000000 becomes "1700000000". The
      // granted permissions are those the service answered with, not those asked for, and the
      // declined list is left empty.
      res->ResultDictionary = {{"user_id", t.UserId},
                               {"access_token", t.TokenString},
                               {"expiration_timestamp", std::to_string(t.ExpiresAt)},
                               {"granted_permissions", t.Permissions},
                               {"declined_permissions", Json::array()}};
      res->RawResult = res->ResultDictionary.dump();
      FinishLogin(live, cb, res);
    };
  });
}

}  // namespace

void RegisterSettings() {
  // Setting looks these names up as plain text and falls back to "ok", so a name changed here
  // alone would turn the option off without any error.
  eng::DeclareSetting({"social-login", "ok|cancel|error", "the social network's login succeeds, is cancelled or fails",
                       eng::SettingSpec::Kind::Text});
  eng::DeclareSetting({"social-graph", "ok|error", "the social network's Graph requests succeed or fail",
                       eng::SettingSpec::Kind::Text});
  eng::DeclareSetting({"social-share", "ok|cancel|error", "sharing a link succeeds, is cancelled or fails",
                       eng::SettingSpec::Kind::Text});
}

std::string TokenFilePath() {
  const std::string d = Folder(false);
  return d.empty() ? d : d + "/social_token.json";
}
std::string AccountsFilePath() {
  const std::string d = Folder(true);
  return d.empty() ? d : d + "/social_accounts.json";
}
std::string EventsFilePath() {
  const std::string d = Folder(false);
  return d.empty() ? d : d + "/social_events.jsonl";
}

// Writes a temporary file beside the target and renames it over the old one, so a reader finds
// either the old text or the new one whole. On failure the temporary file is removed and the old
// file stays as it was.
bool WritePrivateFile(const std::string& path, const std::string& text) {
  if (path.empty()) return false;
  // The process id keeps two games writing the same file from sharing a temporary one. It stands
  // in the target's own folder because a rename cannot cross file systems.
  const std::string tmp = path + ".tmp" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);  // whatever the umask or an older file said
  size_t done = 0;
  bool ok = true;
  // One write may take only part of the text: if 60 of 100 bytes go out, the next turn sends the
  // other 40 from offset 60. A write broken off by a signal is tried again.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += size_t(n);
  }
  // The data must be on the disk before the rename, or a power cut could leave the final name on a
  // file without its text.
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

void Init(InitDelegate onInit, HideDelegate onHide) {
  std::shared_ptr<RunState> run = Run();
  // The first handler given in a run stays; one passed to a later Init is ignored.
  if (!run->onHide && onHide) run->onHide = std::move(onHide);
  if (run->initialized) {
    // The callback goes through the queue even though there is nothing to wait for, so it does not
    // run inside the caller's own Init call.
    if (onInit) PostToGame([onInit, weak = std::weak_ptr<RunState>(run)] {
      if (IsCurrent(weak.lock())) onInit();
    });
    return;
  }
  // Added before the check for a start already under way, so a second Init made meanwhile is
  // answered together with the first and sends no second token check.
  if (onInit) run->initWaiters.push_back(std::move(onInit));
  if (run->initializing) return;
  run->initializing = true;
  std::weak_ptr<RunState> weak = run;
  auto finish = [weak] {
    auto live = weak.lock();
    if (!live) return;
    live->initialized = true;
    live->initializing = false;
    // Moved out before the loop, so a callback that calls Init again cannot change the list being
    // walked. As `initialized` is already true, that call is answered through the queue.
    auto waiters = std::move(live->initWaiters);
    live->initWaiters.clear();
    for (auto& w : waiters)
      if (w) w();
  };
  std::optional<AccessToken> stored = LoadToken();
  if (!stored) {
    // Nothing is sent, but the step still counts as in flight, so whoever waits for the count to
    // reach zero also waits for the Init callbacks.
    ++run->inFlight;
    PostToGame([weak, finish] {
      auto live = weak.lock();
      if (!live) return;
      --live->inFlight;
      if (IsCurrent(live)) finish();
    });
    return;
  }
  // The stored login is checked with the service: a refused token is dropped; an unreachable
  // service leaves an unexpired token in place, so play goes on offline.
  const AccessToken t = *stored;
  Send(run, "SocialCheckToken", Json::object(), t.TokenString, [weak, t, finish](const backend::Response& answer) {
    // An answer that cannot be read counts as no answer: the token is neither confirmed nor
    // refused.
    backend::Response r = answer;
    // Starts as the stored token and takes over only what the service sends, so the token string
    // and the permissions stay as stored.
    AccessToken checked = t;
    if (r.ok()) {
      AnswerFields f(r.body);
      checked.UserId = f.Text("UserId", t.UserId);
      checked.ExpiresAt = f.Int("ExpiresAt", t.ExpiresAt);
      if (!f.ok()) {
        eng::log::Warn("social: the login check's answer cannot be read (", f.error(), ")");
        // Status 0 leads to the unreachable case below, where the token's own expiry decides.
        r.status = 0;
      }
    }
    return std::function<void()>([weak, t, checked, finish, r] {
      auto live = weak.lock();
      if (!live) return;
      // With an expiry of 2000, an unreachable service at time 1500 leaves the player logged in,
      // and at 2500 logs them out. An error status such as 401 logs them out whatever the expiry.
      // In all three cases `finish` still runs, so Init ends with or without a login.
      if (r.ok()) {
        live->token = checked;
      } else if (r.status == 0 && t.ExpiresAt > UnixNow()) {
        eng::log::Warn("social: the service cannot be reached; the stored login is kept");
        live->token = t;
      } else {
        eng::log::Info("social: the stored login is no longer valid; logged out");
        DropToken();
      }
      finish();
    });
  });
}

bool IsInitialized() { return Run()->initialized; }

void ActivateApp() { LogAppEvent("fb_mobile_activate_app"); }

// Tells only whether the run holds a token; its expiry is not looked at.
bool IsLoggedIn() {
  auto run = Run();
  return run->token && !run->token->TokenString.empty();
}

// The caller gets a copy, so a later refresh or logout does not show in it.
std::optional<AccessToken> CurrentAccessToken() { return Run()->token; }

void LogInWithReadPermissions(const std::vector<std::string>& permissions,
                              std::function<void(std::shared_ptr<LoginResult>)> callback) {
  std::shared_ptr<RunState> run = Run();
  std::weak_ptr<RunState> weak = run;
  const std::string mode = Setting("social-login");
  if (mode == "cancel" || mode == "error" || run->loginOpen) {
    // The setting answers for the network; a second login while the dialog is up fails.
    auto result = run->loginOpen ? FailedLogin("A login is already in progress")
                  : mode == "cancel" ? CancelledLogin()
                                     : FailedLogin("The social network refused the login");
    PostToGame([weak, callback, result] {
      if (IsCurrent(weak.lock()) && callback) callback(result);
    });
    return;
  }
  // From here the login ends through one of the three handlers below: an account picked, a name
  // entered or the dialog cancelled. The first two leave the dialog up in its busy state until the
  // service has answered.
  run->loginOpen = true;
  Hide(run, false);
  detail::LoginDialogHandlers h;
  h.onPick = [weak, permissions, callback](const Account& a) {
    if (auto live = weak.lock()) LoginAccount(live, a, permissions, callback);
  };
  h.onCreate = [weak, permissions, callback](const std::string& name) {
    auto live = weak.lock();
    if (!live) return;
    detail::SetLoginDialogBusy("Creating " + name + "...");
    // The dialog has already cleaned the name and does not call this with an empty one. No
    // credential is sent, as there is no token before the first login.
    Send(live, "SocialCreateAccount", {{"Name", name}}, "",
         [weak, permissions, callback](const backend::Response& r) -> std::function<void()> {
           if (!r.ok()) {
             const std::string err = ErrorText(r);
             return [weak, callback, err] {
               if (auto l = weak.lock()) FinishLogin(l, callback, FailedLogin(err));
             };
           }
           AnswerFields f(r.body);
           Account a;
           a.UserId = f.Text("UserId");
           a.Name = f.Text("Name", "");
           a.DeviceSecret = f.Text("DeviceSecret");
           if (!a.DeviceSecret.empty()) eng::log::AddSecret(a.DeviceSecret);
           if (!f.ok()) {
             eng::log::Warn("social: the new account's answer cannot be read (", f.error(), ")");
             a = Account{};  // reported below as an account not created
           }
           return [weak, permissions, callback, a] {
             auto l = weak.lock();
             if (!l) return;
             if (a.UserId.empty() || a.DeviceSecret.empty()) {
               FinishLogin(l, callback, FailedLogin("The social network did not create the account"));
               return;
             }
             // Saved before the login is tried, so if that login fails the account is still
             // offered the next time the dialog opens.
             SaveAccountLocked(a);
             LoginAccount(l, a, permissions, callback);
           };
         });
  };
  h.onCancel = [weak, callback] {
    if (auto live = weak.lock()) FinishLogin(live, callback, CancelledLogin());
  };
  // The list is read afresh for each dialog, so accounts added by another profile or a second game
  // appear without a restart.
  detail::ShowLoginDialog(LoadAccounts(), std::move(h));
}

// Works on this machine only: the service is not told, and the account stays in the machine's list
// to be picked again.
void LogOut() {
  auto run = Run();
  run->token.reset();
  DropToken();
}

void RefreshCurrentAccessToken() {
  auto run = Run();
  if (!run->token) return;
  std::weak_ptr<RunState> weak = run;
  // Remembered so that the answer can be matched to the token it was asked for.
  const std::string old = run->token->TokenString;
  Send(run, "SocialRefreshToken", Json::object(), old, [weak, old](const backend::Response& r) -> std::function<void()> {
    if (!r.ok()) return nullptr;  // the old token stays until it expires
    AnswerFields f(r.body);
    const std::string fresh = f.Text("AccessToken");
    if (!fresh.empty()) eng::log::AddSecret(fresh);
    const int64_t expires = f.Int("ExpiresAt", 0);
    if (!f.ok()) {
      eng::log::Warn("social: the token refresh's answer cannot be read (", f.error(), "); the old token stays");
      return nullptr;
    }
    return [weak, old, fresh, expires] {
      auto live = weak.lock();
      // The login may have changed while the request was under way. If the player logged out and
      // in as someone else, the old string no longer matches and the answer is dropped; otherwise
      // one user's token would be stored beside another's UserId.
      if (!live || !live->token || live->token->TokenString != old || fresh.empty()) return;
      live->token->TokenString = fresh;
      live->token->ExpiresAt = expires;
      SaveToken(*live->token);
    };
  });
}

// Errors found before sending go through the queue like real answers, so the callback does not run
// inside this call. The shape of an answer is judged by its body: one with DataBase64 is a
// picture, any other object is handed on as it came, including the one that only describes a
// picture.
void API(const std::string& path, std::function<void(std::shared_ptr<GraphResult>)> callback) {
  std::shared_ptr<RunState> run = Run();
  std::weak_ptr<RunState> weak = run;
  auto fail = [&](const std::string& err) {
    auto r = std::make_shared<GraphResult>();
    r->Error = err;
    r->ResultDictionary = {{"error", err}};
    r->RawResult = r->ResultDictionary.dump();
    PostToGame([weak, callback, r] {
      if (IsCurrent(weak.lock()) && callback) callback(r);
    });
  };
  if (Setting("social-graph") == "error") return fail("The Graph request failed");
  if (!run->token) return fail("An active access token must be used to query the Graph");
  Send(run, "SocialGraph", {{"Path", path}}, run->token->TokenString,
       [callback](const backend::Response& r) -> std::function<void()> {
         // Runs on the transport's thread: pictures are decoded here, off the main thread.
         auto res = std::make_shared<GraphResult>();
         if (!r.ok()) {
           res->Error = ErrorText(r);
           // An error object from the service is passed on whole, so the game can read more than
           // the one line in Error.
           res->ResultDictionary = r.body.is_object() ? r.body : Json::object();
         } else if (!r.body.is_object()) {
           eng::log::Warn("social: a Graph answer is ", AnswerFields::TypeName(r.body), ", not an object");
           res->Error = "The social network's answer cannot be read";
         } else if (r.body.contains("DataBase64")) {
           AnswerFields f(r.body);
           const std::string data = f.Text("DataBase64");
           const std::string type = f.Text("ContentType", "");
           std::vector<uint8_t> bytes;
           if (!f.ok()) {
             eng::log::Warn("social: a Graph picture answer cannot be read (", f.error(), ")");
             res->Error = "The social network's answer cannot be read";
             res->RawResult = res->ResultDictionary.dump();
             return [callback, res] {
               if (callback) callback(res);
             };
           }
           if (web::DecodeBase64(data, bytes)) res->Texture = web::DecodePng(bytes.data(), bytes.size(), "graph-picture");
           res->ResultDictionary = {{"ContentType", type}, {"bytes", bytes.size()}};
           // Bytes that are no picture still give a texture, an empty one, as a phone's
           // image loader would: the game decides what to show instead.
           if (!res->Texture) {
             eng::log::Warn("social: a Graph picture answer cannot be read as PNG");
             res->Texture = std::make_shared<eng::Sprite>();
           }
         } else {
           res->ResultDictionary = r.body;
         }
         res->RawResult = res->ResultDictionary.dump();
         return [callback, res] {
           if (callback) callback(res);
         };
       });
}

void LogAppEvent(const std::string& name, std::optional<float> valueToSum,
                 std::optional<EventParams> params) {
  std::shared_ptr<RunState> run = Run();
  // The service keeps the event (in social_events.jsonl of the player's folder, or its
  // database). A secret handed in by mistake never leaves the game.
  Json body = {{"Name", eng::log::Redact(name)}};
  if (valueToSum) body["ValueToSum"] = *valueToSum;
  if (params) {
    // The object's keys come out in name order; the list beside it keeps the given order.
    Json p = Json::object();
    Json order = Json::array();
    for (const auto& [k, v] : *params) {
      // A key given twice keeps its first value and place: a=1, b=2, a=3 is sent as a=1, b=2 with
      // the order a, b.
      if (p.contains(k)) continue;
      p[k] = eng::log::Redact(v);
      order.push_back(k);
    }
    body["Params"] = p;
    body["ParamOrder"] = order;
  }
  // Events are sent without a login too; the credential is then empty.
  const std::string credential = run->token ? run->token->TokenString : std::string();
  // No result reaches the game, even on failure. The posted step in Send still runs and lowers the
  // count.
  Send(run, "SocialLogAppEvent", std::move(body), credential, [](const backend::Response&) { return nullptr; });
}

// A post id from the run's seeded stream (a post id is no secret).
static uint64_t NextPostId(const std::weak_ptr<RunState>& weak) {
  auto live = weak.lock();
  if (!live) return 0;
  // Keeps the id to at most twelve digits, from 0 to 999999999999.
  return live->postIds() % 1000000000000ULL;
}

// No request goes to the service: the result is made here from the button pressed or from the
// setting. A forced outcome shows no dialog and is answered through the queue, while a button's
// answer comes straight from the press.
void ShareLink(const std::string& contentUrl, const std::string& contentTitle, const std::string& contentDescription,
               const std::string& photoUrl, std::function<void(std::shared_ptr<ShareResult>)> callback) {
  std::shared_ptr<RunState> run = Run();
  std::weak_ptr<RunState> weak = run;
  auto answer = [weak, callback](std::shared_ptr<ShareResult> r) {
    r->RawResult = r->ResultDictionary.dump();
    if (IsCurrent(weak.lock()) && callback) callback(r);
  };
  const std::string mode = Setting("social-share");
  if (mode == "cancel" || mode == "error") {
    auto r = std::make_shared<ShareResult>();
    if (mode == "cancel") {
      r->Cancelled = true;
      r->ResultDictionary = {{"cancelled", true}};
    } else {
      r->Error = "The link could not be shared";
      r->ResultDictionary = {{"error", r->Error}};
    }
    PostToGame([answer, r] { answer(r); });
    return;
  }
  Hide(run, false);
  auto close = [weak] {
    detail::CloseShareDialog();
    if (auto live = weak.lock()) Hide(live, true);
  };
  detail::ShowShareDialog(
      contentUrl, contentTitle, contentDescription,
      [answer, close, contentUrl, weak] {
        // Closed before the answer, so the game is shown again when its callback runs, and a new
        // share dialog opened there is not the one being closed.
        close();
        auto r = std::make_shared<ShareResult>();
        r->PostId = std::to_string(NextPostId(weak));
        r->ResultDictionary = {{"postId", r->PostId}, {"url", contentUrl}};
        answer(r);
      },
      [answer, close] {
        close();
        auto r = std::make_shared<ShareResult>();
        r->Cancelled = true;
        r->ResultDictionary = {{"cancelled", true}};
        answer(r);
      });
  (void)photoUrl;
}

// Covers every call made through Send, app events included, and the step of an Init without a
// stored login.
int RequestsInFlight() { return Run()->inFlight.load(); }

void detail::SaveAccount(const Account& account) { SaveAccountLocked(account); }

bool DialogShown() { return detail::AnyDialogShown(); }

}  // namespace sdk::facebook
