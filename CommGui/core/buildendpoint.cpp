// The platform's origins as this build was configured. The only file compiled
// with them, so that another origin (a demo's port) rebuilds this one alone.
#include "httpsession.h"

Endpoint Endpoint::fromBuild() {
    return Endpoint{BRISVANE_API_ORIGIN, BRISVANE_SITE_ORIGIN, BRISVANE_CA_BUNDLE, ""};
}
