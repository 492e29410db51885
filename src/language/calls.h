// Calls of program routines (frames on the value stack) and of builtins.
#pragma once
struct Node;

// OpFunction (result stays) and OpFunctionCall (result dropped).
void callFunction(Node* node);
// OpBuiltin (result stays) and OpBuiltinCall (result dropped).
void callBuiltin(Node* node);
// The method and object-creation opcodes, through the object layer.
void callMethod(Node* node);
