// Adding a Google account from the File page: sign in, learn which account
// it is, keep it with its places, and open the browse dialog at its root.
#pragma once

// mode 0 from the Open page's action, 1 from the Save As page's.
void AddGoogleAccount(int mode);
