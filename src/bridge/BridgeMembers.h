// Installs the factories of every bridge member class the shell has.
#pragma once

namespace oriole::bridge {

void registerAllMembers();

}  // namespace oriole::bridge
