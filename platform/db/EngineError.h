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

// A COMMIT whose answer was lost, and nobody can tell whether the server kept it.
class CommitOutcomeUnknown : public EngineError
{
public:
    using EngineError::EngineError;
};

} // namespace platform
