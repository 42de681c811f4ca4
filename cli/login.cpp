#include "login.h"

#include "address.h"
#include "args.h"
#include "config_file.h"
#include "jwe.h"
#include "loopback.h"
#include "places.h"
#include "platform.h"
#include "save.h"
#include "tokens.h"

namespace {

constexpr unsigned privateDir = 0700;

}  // namespace

result<void> login(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const loginEnvironment& env) {
  auto o = parseLoginArgs(args);
  if (!o) return o.err();
  auto base = baseURL(o->target);
  if (!base) return base.err();
  auto places = env.places ? env.places() : findPlaces();
  if (!places) return places.err();
  // Where the login runs in a module of its own, the module keeps its own copy of the platform
  // layer's state: tell it whose home this is before anything is made there.
  platform::actForHomeOwner(places->home);
  // Before the sign-in, so that a folder that cannot be made does not cost the one-time code.
  if (auto r = platform::makeDirs(platform::dirName(places->config), privateDir); !r) return r;
  // A config that cannot be replaced fails now, before the one-time code is spent.
  if (auto target = configTarget(places->config); !target) return target.err();
  auto key = newSessionKey();
  if (!key) return key.err();

  signIn in{o->code, ""};
  if (in.code.empty()) {
    browserOptions browser{env.browserWait, env.openBrowser};
    if (!browser.open) browser.open = platform::openBrowser;
    auto got = browserLogin(*base, err, browser);
    if (!got) return got.err();
    in = std::move(*got);
  }

  auto answer =
      requestTokens(*base, in.code, in.verifier, key->get(), o->account, o->permissionSet, env.requestTimeout);
  if (!answer) return answer.err();
  lockWait wait;
  wait.tell = &err;
  return saveProfiles(*answer, *o, key->get(), *places, out, wait);
}
