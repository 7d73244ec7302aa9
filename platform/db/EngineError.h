#pragma once

#include "core/Error.h"

namespace platform
{

// Every failure of the database engine, with the engine's own message.
class EngineError : public Error
{
public:
    using Error::Error;
};

} // namespace platform
