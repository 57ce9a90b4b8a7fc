// One level of a course's walk (the topics of every module, the cells of
// every topic) asked for at once, and read as if asked one after another.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "httpsession.h"
#include "json.h"

using SendAll =
    std::function<std::vector<HttpSession::Answer>(const std::vector<FormFields>& forms)>;

// Asks path once for each item, all together through sendAll, and hands each
// reply, parsed, to take in the items' order. The first failure in that order
// ends the level, after the replies before it and before those after it, as
// one request after another would have it; so does an item whose form cannot
// be made.
void askLevel(const char* path, const std::vector<const Json*>& items,
              const std::function<FormFields(const Json& item)>& formOf, const SendAll& sendAll,
              const std::function<void(const Json& reply, const Json& item)>& take);
