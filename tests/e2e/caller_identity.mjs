// Usage: node caller_identity.mjs PROFILE
// Resolves PROFILE from the AWS config file (AWS_CONFIG_FILE) the way any SDK user would: the
// profile's web_identity_token_file and role_arn go to STS (AWS_ENDPOINT_URL_STS), and the
// assumed role then calls GetCallerIdentity. Prints the answer as JSON.
import { STSClient, GetCallerIdentityCommand } from "@aws-sdk/client-sts";
import { fromIni } from "@aws-sdk/credential-providers";

const profile = process.argv[2];
const client = new STSClient({ credentials: fromIni({ profile }), profile });
const { Arn, Account, UserId } = await client.send(new GetCallerIdentityCommand({}));
console.log(JSON.stringify({ Arn, Account, UserId }));
