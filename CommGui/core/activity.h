// What one activity post sends: the user's text or a phrase of the type's
// pool, and for a comment its star rating.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "httpsession.h"
#include "json.h"
#include "runkey.h"

class RandomSource;

// The post's form fields, in the order the platform's page sends them; the
// star and the phrase are drawn from random, in that order.
FormFields activityForm(const RunKey& course, const QString& cellId, int activityType,
                        const QString& content, RandomSource& random);

// Why the platform did not make the post its reply answers; nothing when it
// did (its code is the number 1, as for a login). The reply's msg, or the
// whole reply when it has none.
std::optional<std::string> refusalOf(const Json& reply);
