/*
 * Rethrows the stored exception to learn its type from the catch clause that takes it.
 */
#include "support/exception_text.hpp"

namespace korvessa {

std::string exception_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace korvessa
