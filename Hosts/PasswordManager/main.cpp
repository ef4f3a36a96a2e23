// lumora-password-manager: the password manager app in a real window, on the saved accounts
// of this user (the same store lumora-passwords uses).
#include "Hosts/PasswordManager/PasswordManagerApp.h"

int main(int argc, char** argv) { return outside::passwordmanager::runPasswordManager(argc, argv); }
