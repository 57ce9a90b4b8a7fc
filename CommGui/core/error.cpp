#include "error.h"

QuorvelError asQuorvelError(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const QuorvelError& e) {
        return e;
    } catch (const std::exception& e) {
        return QuorvelError(QuorvelError::Kind::NotThePlatform, e.what());
    } catch (...) {
        return QuorvelError(QuorvelError::Kind::NotThePlatform, "unknown error");
    }
}
