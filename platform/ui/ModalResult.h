/*
 * Names the results of forms and message boxes; a form starts with mrNone.
 */
#pragma once

namespace platform
{

enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

} // namespace platform
