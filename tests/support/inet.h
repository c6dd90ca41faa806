#pragma once
// The socket address names (sockaddr_in, htons, INADDR_LOOPBACK) on both systems.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif
