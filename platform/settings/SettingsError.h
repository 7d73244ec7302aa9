/*
 * Adds nothing to Error but a distinct type to catch.
 */
#pragma once

#include "core/Error.h"

namespace platform
{

class SettingsError : public Error
{
public:
    using Error::Error;
};

} // namespace platform
